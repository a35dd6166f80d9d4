#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "tool/args/ArgValue.h"

// Flag bits of an option description.
enum ArgFlags : uint32_t
{
    // Arity, the low nibble.
    kArgArityMask = 0x0F,
    kArgOne = 0x01,     // one value: the next argument, whatever it begins with
    kArgSwitch = 0x02,  // no value; the option must be boolean
    kArgList = 0x04,    // the following arguments up to the next option
    // Type.
    kArgTypeMask = 0xF0,
    kArgBool = 0x10,
    kArgInt = 0x20,
    kArgFloat = 0x40,
    kArgString = 0x80,
    kArgMandatory = 0x100,
    kArgPositional = 0x200,  // takes arguments that are not options, in table order
    kArgSection = 0x400,     // exactly this flag: a heading line of the usage text
};

// One option description. A table of them ends with a record whose flags are 0. The
// texts are not copied: a table must outlive the parser it is registered with.
struct ArgDesc
{
    const char* shortName;    // the name after '-' (may be empty); a section's heading
    const char* key;          // the long name (may be empty); both reach the same value
    uint32_t flags;
    const char* defaultText;  // converted when the option is not given; null: no value
    const char* help;         // usage text; null hides the option from the usage
};

// Turns an argument vector into typed values by option name. The parser knows nothing
// of what an option means. Messages go to standard error, the usage to standard output.
class ArgParser
{
public:
    enum ParseResult
    {
        kParsedHelp = -1,  // parsed, and the option "Help" is set
        kParsed = 0,
        kParseError = 1,   // the message has been printed
    };

    ArgParser() = default;
    ~ArgParser() = default;
    ArgParser(const ArgParser&) = delete;
    ArgParser& operator=(const ArgParser&) = delete;

    // Registers every record up to the one with flags 0. A name that is taken already
    // skips its record with a warning.
    void Register(const ArgDesc* table);

    // Parses argv[1] .. argv[argc - 1] and fills the defaults of the options not given.
    // Stops at the first error, keeping the values stored before it. Only '-' begins an
    // option: an argument beginning with '/' is a path.
    int Parse(int argc, const char* const* argv);

    // The value of an option by either name; null when the name is unknown or the option
    // has no value (not given and without default). Valid while the parser lives.
    const ArgValue* GetValue(const char* name) const;
    bool HasValue(const char* name) const { return GetValue(name) != nullptr; }
    // The value's element count, 0 without a value.
    uint32_t GetCount(const char* name) const;
    // Shortcuts for the first element: false, 0 or empty without a value.
    bool GetBool(const char* name) const;
    int32_t GetInt(const char* name) const;
    VString GetString(const char* name) const;

    void PrintUsage() const;

private:
    struct Slot
    {
        uint32_t descIndex;
        uint32_t valueIndex;
    };

    // Names compare exactly, case included; the keys are the texts of the tables.
    struct NameTraits
    {
        static constexpr bool kStoresHash = true;
        static uint32_t Hash(const char* name) { return VString::HashBytes(name, std::strlen(name)); }
        static bool Equal(const char* stored, const char* name) { return std::strcmp(stored, name) == 0; }
    };

    static bool IsOption(const char* arg) { return arg[0] == '-'; }
    // Takes over the caller's reference.
    void SetValue(uint32_t valueIndex, ArgValue* value);
    // Collects argv[*i] (when `includeCurrent`) and the following arguments up to the
    // next option into a list; *i ends on the last argument taken. Null after an element
    // could not be converted (its message printed).
    ArgListValue* CollectList(const ArgDesc& desc, int argc, const char* const* argv, int* i, bool includeCurrent);
    static const char* NameOf(const ArgDesc& desc);

    VArray<ArgDesc> m_descs;
    VArray<ArgValue*, VCountedPtrTraits<ArgValue>> m_values;
    VHashSet<const char*, Slot, NameTraits> m_names;
    // Every named description in registration order, and the positional ones among them.
    VArray<Slot> m_named;
    VArray<Slot> m_positionals;
};
