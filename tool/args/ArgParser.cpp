/*
 * Turns a table of option descriptions into named slots, fills the slots from the command line,
 * and answers queries by name. Register has to come before Parse, which knows only the registered
 * names and positionals. Both names of an option lead to the same slot, so a value stored under
 * one is found under the other. Slots the command line left empty receive their defaults at the
 * end of a parse.
 */
#include "tool/args/ArgParser.h"

#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

void ArgParser::Register(const ArgDesc* table)
{
    if (!table)
        return;
    // A record with flags 0 ends the table, whatever follows it.
    for (const ArgDesc* desc = table; desc->flags != 0; ++desc)
    {
        if (desc->flags == kArgSection)
        {
            // Sections take a place among the descriptions but have no value, so the two indexes
            // of a slot drift apart: a section followed by two options gives the slots {1, 0} and
            // {2, 1}.
            m_descs.PushBack(*desc);
            continue;
        }
        const bool hasShort = desc->shortName && desc->shortName[0];
        const bool hasKey = desc->key && desc->key[0];
        if (!hasShort && !hasKey)
        {
            PrintWarning("Argument description does not have a pName nor a long pName. Skipped.");
            continue;
        }
        // A clash on either name drops the whole record, even if its other name is free; the first
        // registration stays.
        if (hasShort && m_names.Contains(desc->shortName))
        {
            PrintWarning("Argument description \"%s\" already exists. Skipped.", desc->shortName);
            continue;
        }
        if (hasKey && m_names.Contains(desc->key))
        {
            PrintWarning("Argument description \"%s\" already exists. Skipped.", desc->key);
            continue;
        }
        const Slot slot{m_descs.Size(), m_values.Size()};
        if (!m_descs.PushBack(*desc))
            continue;
        // Null marks an option not given yet. If the slot cannot be added, the description is
        // taken back too, or the usage text would list an option that Parse does not know.
        if (!m_values.PushBack(nullptr))
        {
            m_descs.PopBack();
            continue;
        }
        if (hasShort)
            m_names.Add(desc->shortName, slot);
        // A key equal to its own short name is one name.
        if (hasKey && !m_names.Contains(desc->key))
            m_names.Add(desc->key, slot);
        // One entry per option, however many names it has, so that the default and mandatory
        // checks visit it once.
        m_named.PushBack(slot);
        if (desc->flags & kArgPositional)
            m_positionals.PushBack(slot);
    }
}

// Register refuses a record without both names, so one of the two is there for the options it
// keeps.
const char* ArgParser::NameOf(const ArgDesc& desc)
{
    return desc.shortName && desc.shortName[0] ? desc.shortName : desc.key;
}

// An option given twice keeps its last value, because the earlier one is released here.
void ArgParser::SetValue(uint32_t valueIndex, ArgValue* value)
{
    // Element access bypasses the array's counting: the slot takes over the caller's
    // reference and gives up the one it held.
    ArgValue* old = m_values[valueIndex];
    m_values[valueIndex] = value;
    if (old)
        old->Release();
}

// Reads texts up to the next option or the end, and leaves *i on the last one taken so that the
// caller's ++i moves past it. With "-o" at index 1, values at 2 and 3 and an option at 4, *i
// becomes 3. If an option follows at once, the list is empty, not null, and *i stays put. On
// failure *i is unchanged.
ArgListValue* ArgParser::CollectList(const ArgDesc& desc, int argc, const char* const* argv, int* i,
                                     bool includeCurrent)
{
    ArgListValue* list = new ArgListValue;
    if (!list)
        return nullptr;
    int next = includeCurrent ? *i : *i + 1;
    for (; next < argc && !IsOption(argv[next]); ++next)
    {
        ArgValue* element = CreateArgValue(desc.flags, argv[next]);
        if (!element || !list->Append(element))
        {
            list->Release();
            return nullptr;
        }
    }
    *i = next - 1;
    return list;
}

int ArgParser::Parse(int argc, const char* const* argv)
{
    uint32_t positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* arg = argv[i];
        if (IsOption(arg))
        {
            const char* name = arg + 1;
            const Slot* slot = m_names.Find(name);
            if (!slot)
            {
                PrintError("Unknown option : %s ", PrintableText(name).ToCStr());
                return kParseError;
            }
            const ArgDesc& desc = m_descs[slot->descIndex];
            switch (desc.flags & kArgArityMask)
            {
            case kArgOne:
            {
                if (i + 1 >= argc)
                {
                    PrintError("Option \"%s\" must have arguments.", name);
                    return kParseError;
                }
                // The next text is taken without asking whether it looks like an option, so a
                // value may begin with '-'.
                ArgValue* value = CreateArgValue(desc.flags, argv[++i]);
                if (!value)
                {
                    PrintError("Cannot parse parameter for \"%s\" ", name);
                    return kParseError;
                }
                SetValue(slot->valueIndex, value);
                break;
            }
            case kArgSwitch:
            {
                // A switch consumes no further text; being present means true, which only a bool
                // can hold.
                if ((desc.flags & kArgTypeMask) != kArgBool)
                {
                    PrintError("Option \"%s\" must be BoolValue.", name);
                    return kParseError;
                }
                ArgValue* value = new ArgBoolValue("true");
                if (!value)
                {
                    PrintError("Cannot parse parameter for \"%s\" ", name);
                    return kParseError;
                }
                SetValue(slot->valueIndex, value);
                break;
            }
            case kArgList:
            {
                if (i + 1 >= argc)
                {
                    PrintError("Option \"%s\" must have arguments.", name);
                    return kParseError;
                }
                ArgListValue* list = CollectList(desc, argc, argv, &i, false);
                if (!list)
                {
                    PrintError("Cannot parse parameter for \"%s\" ", name);
                    return kParseError;
                }
                SetValue(slot->valueIndex, list);
                break;
            }
            default:
                // Accepted; nothing to store.
                break;
            }
            continue;
        }

        if (positional >= m_positionals.Size())
        {
            PrintError("Unknown positional value \"%s\"", PrintableText(arg).ToCStr());
            return kParseError;
        }
        // Positionals are matched by order of registration, wherever they stand between options.
        // One of list arity takes all texts up to the next option, and the next positional starts
        // after that.
        const Slot slot = m_positionals[positional++];
        const ArgDesc& desc = m_descs[slot.descIndex];
        // The current text is itself the first element of the list, hence includeCurrent.
        ArgValue* value = (desc.flags & kArgArityMask) == kArgList
                              ? CollectList(desc, argc, argv, &i, true)
                              : CreateArgValue(desc.flags, arg);
        if (!value)
        {
            PrintError("Cannot parse parameter for \"%s\" ", NameOf(desc));
            return kParseError;
        }
        SetValue(slot.valueIndex, value);
    }

    // Defaults come after the whole command line, so a null slot here means the option was not
    // given.
    for (const Slot& slot : m_named)
    {
        if (m_values[slot.valueIndex])
            continue;
        const ArgDesc& desc = m_descs[slot.descIndex];
        if (desc.flags & kArgMandatory)
        {
            PrintError("Mandatory option \"%s\" or \"%s\" is not found ", desc.shortName ? desc.shortName : "",
                       desc.key ? desc.key : "");
            return kParseError;
        }
        SetValue(slot.valueIndex, CreateArgValue(desc.flags, desc.defaultText));
    }

    // Help is looked at last: an error above, a missing mandatory option included, is answered
    // first.
    const ArgValue* help = GetValue("Help");
    return help && help->GetBool(0) ? kParsedHelp : kParsed;
}

// Null stands both for an unknown name and for a slot without a value; the getters below turn it
// into 0, false or an empty string. The parser keeps its reference, so callers do not release the
// result.
const ArgValue* ArgParser::GetValue(const char* name) const
{
    if (!name)
        return nullptr;
    const Slot* slot = m_names.Find(name);
    return slot ? m_values[slot->valueIndex] : nullptr;
}

uint32_t ArgParser::GetCount(const char* name) const
{
    const ArgValue* value = GetValue(name);
    return value ? value->ValueCount() : 0;
}

bool ArgParser::GetBool(const char* name) const
{
    const ArgValue* value = GetValue(name);
    return value && value->GetBool(0);
}

int32_t ArgParser::GetInt(const char* name) const
{
    const ArgValue* value = GetValue(name);
    return value ? value->GetInt(0) : 0;
}

VString ArgParser::GetString(const char* name) const
{
    const ArgValue* value = GetValue(name);
    return value ? value->GetString(0) : VString();
}

// Follows the order of registration, with positionals numbered from 1 by a count of their own. A
// named option without help text is not listed, though Parse accepts it.
void ArgParser::PrintUsage() const
{
    int positional = 0;
    for (const ArgDesc& desc : m_descs)
    {
        if (desc.flags == kArgSection)
            PrintOut("%s\n", desc.shortName ? desc.shortName : "");
        else if (desc.flags & kArgPositional)
            PrintOut("<pos%d>      : %s\n", ++positional, desc.help ? desc.help : "");
        else if (desc.help)
            PrintOut("-%-10s : %s\n", desc.shortName ? desc.shortName : "", desc.help);
    }
}
