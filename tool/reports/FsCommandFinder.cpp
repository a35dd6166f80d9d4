/*
 * Finds FSCommand calls by searching the raw bytes of action tags for a marker text, without
 * interpreting the actions. ScanMovie reads the tag records in order and gives each body to
 * ScanTag, which picks the way to take it apart; every path ends in ScanBuffer, which stores a
 * record on a node. Names and parameters go into the shared list m_strings and the records hold
 * indexes into it, so nodes can only be read together with that list. Once the scan is done,
 * TreeText shows the nodes nested and ListText the commands sorted.
 */
#include "tool/reports/FsCommandFinder.h"

#include <cstdio>
#include <cstring>

#include "kernel/text/VStringBuffer.h"
#include "loader/tags/QvxTagCode.h"
#include "player/QvxFrameCommands.h"
#include "script/vm/actions/VASActionData.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SwfSourceFile.h"

namespace
{
constexpr char kMarker[] = "FSCommand:";
// 10, without the closing NUL, so that a command's name starts right behind the colon.
constexpr uint32_t kMarkerLength = sizeof kMarker - 1;

// A sprite body or a tag read from the file is at most this large: the movie's length is
// a 32-bit number.
constexpr int64_t kMaxBody = int64_t(UINT32_MAX) - 1;

// Little-endian reads, one byte at a time, so any position in a body will do: the bytes 34 12
// (hexadecimal) give 0x1234. The caller must have checked that 2 or 4 bytes are there.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }

struct EventLabel
{
    uint32_t flag;
    const char* opening;
    const char* name;
};

// The key press flag, 0x20000, has no row because its label needs the key's name; ClipEventLabel
// builds it. A lookup compares the whole flags word, so each row stands for exactly one flag.
constexpr EventLabel kEventLabels[] = {
    {0x1, "on(", "load"},
    {0x2, "onClipEvent(", "enterFrame"},
    {0x4, "on(", "unload"},
    {0x8, "onClipEvent(", "mouseMove"},
    {0x10, "onClipEvent(", "mouseDown"},
    {0x20, "onClipEvent(", "mouseUp"},
    {0x40, "onClipEvent(", "keyDown"},
    {0x80, "onClipEvent(", "keyUp"},
    {0x100, "on(", "data"},
    {0x200, "onClipEvent(", "initialize"},
    {0x400, "on(", "press"},
    {0x800, "on(", "release"},
    {0x1000, "on(", "releaseOutside"},
    {0x2000, "on(", "rollOver"},
    {0x4000, "on(", "rollOut"},
    {0x8000, "on(", "dragOver"},
    {0x10000, "on(", "dragOut"},
    {0x40000, "onClipEvent(", "construct"},
};

// Indexed by bit number in ConditionText, whose loop runs over exactly these nine entries. Their
// order is therefore fixed, and a new entry needs a change of that loop.
constexpr const char* kConditionNames[] = {"rollOver", "rollOut",  "press",     "release", "dragOut",
                                           "dragOver", "releaseOutside", "mouseDown", "mouseUp"};

struct KeyName
{
    uint32_t code;
    const char* name;
};

// Keys without a visible character of their own. Codes from 33 on are named by KeyCodeName itself;
// a lower code without a row, such as 7, gets an empty name.
constexpr KeyName kKeyNames[] = {{1, "<Left>"},     {2, "<Right>"},     {3, "<Home>"},  {4, "<End>"},
                                 {5, "<Insert>"},   {6, "<Delete>"},    {8, "<Backspace>"}, {13, "<Enter>"},
                                 {14, "<Up>"},      {15, "<Down>"},     {16, "<PageUp>"}, {17, "<PageDown>"},
                                 {18, "<Tab>"},     {19, "<Escape>"},   {32, "<Space>"}};

void Indent(VStringBuffer& out, uint32_t depth)
{
    for (uint32_t i = 0; i < depth; ++i)
        out.AppendText("   ", 3);
}

void Append(VStringBuffer& out, const VString& text) { out.AppendText(text.ToCStr(), ptrdiff_t(text.GetSize())); }

// One command as the files show it: the name, and with parameters "(\"param\")".
VString CommandText(const VArray<VString>& strings, const FsCommandRecord& record, uint32_t i, bool withParams)
{
    // Commands and parameters are both indexes into `strings`. One out of range gives no text, and
    // the parameter's sign is tested before the cast because -1 stands for no parameter.
    const uint32_t name = record.commands[i];
    VString text = name < strings.Size() ? strings[name] : VString();
    if (withParams && i < record.params.Size() && record.params[i] >= 0 &&
        uint32_t(record.params[i]) < strings.Size() && !strings[uint32_t(record.params[i])].IsEmpty())
        text = text + "(\"" + strings[uint32_t(record.params[i])] + "\")";
    return text;
}

void WriteCommands(VStringBuffer& out, const VArray<VString>& strings, const FsCommandRecord& record, uint32_t depth,
                   bool withParams)
{
    for (uint32_t i = 0; i < record.commands.Size(); ++i)
    {
        Indent(out, depth);
        Append(out, CommandText(strings, record, i, withParams));
        out.AppendText("\n", 1);
    }
}

// Only a movie clip holds child nodes, so only that case recurses; the other kinds print their own
// records. The newline after the switch puts a blank line behind every node, so a clip's last
// child is followed by two.
void WriteNodes(VStringBuffer& out, const VArray<VString>& strings, const VArray<FsCommandNode>& nodes, uint32_t depth,
                bool withParams)
{
    // The longest fixed text, "MovieClip, id = ", has 16 characters and an int at most 11, so 32
    // bytes are enough.
    char number[32];
    for (const FsCommandNode& node : nodes)
    {
        switch (node.kind)
        {
        case FsCommandNode::kFrameActions:
        case FsCommandNode::kInitActions:
            Indent(out, depth);
            out.AppendText(node.kind == FsCommandNode::kFrameActions ? "Action:\n" : "InitAction:\n");
            for (const FsCommandRecord& record : node.records)
                WriteCommands(out, strings, record, depth + 1, withParams);
            break;
        case FsCommandNode::kButton:
            Indent(out, depth);
            std::snprintf(number, sizeof number, "Button, id = %d", int(node.id));
            out.AppendText(number);
            if (!node.name.IsEmpty())
            {
                out.AppendText(", export name = ");
                Append(out, node.name);
            }
            out.AppendText(":\n");
            for (const FsCommandRecord& record : node.records)
            {
                // A record without condition bits, as a DefineButton tag always gives, has no
                // "on(...)" line, and its commands stand at the button's own depth.
                if (record.conditions != 0)
                {
                    Indent(out, depth + 1);
                    out.AppendText("on(");
                    Append(out, FsCommandFinder::ConditionText(record.conditions));
                    out.AppendText("):\n");
                    WriteCommands(out, strings, record, depth + 2, withParams);
                }
                else
                    WriteCommands(out, strings, record, depth, withParams);
                out.AppendText("\n", 1);
            }
            break;
        case FsCommandNode::kMovieClip:
            Indent(out, depth);
            std::snprintf(number, sizeof number, "MovieClip, id = %d", int(node.id));
            out.AppendText(number);
            if (!node.name.IsEmpty())
            {
                out.AppendText(", export name = ");
                Append(out, node.name);
            }
            out.AppendText(":\n");
            WriteNodes(out, strings, node.children, depth + 1, withParams);
            break;
        case FsCommandNode::kObjectInstance:
            Indent(out, depth);
            out.AppendText("Object instance");
            // An id of 0 means that the placement named no character, as when it changes an object
            // already on the stage.
            if (node.id != 0)
            {
                std::snprintf(number, sizeof number, ", id = %d", int(node.id));
                out.AppendText(number);
            }
            if (!node.name.IsEmpty())
            {
                out.AppendText(", instance name = ");
                Append(out, node.name);
            }
            out.AppendText(":\n");
            for (const FsCommandRecord& record : node.records)
            {
                Indent(out, depth + 1);
                Append(out, record.label);
                out.AppendText(":\n");
                WriteCommands(out, strings, record, depth + 2, withParams);
                out.AppendText("\n", 1);
            }
            break;
        default:
            break;
        }
        out.AppendText("\n", 1);
    }
}

// The list's texts, sorted without regard to case, each case-folded text once.
class SortedNoCaseList
{
public:
    // A binary search that keeps the list sorted. An equal text ends it, so the spelling met first
    // stays. With "exec" and "quit" held, "fullscreen" is compared with "quit" (high becomes 1),
    // then with "exec" (low becomes 1), and goes in at 1.
    void Insert(const VString& text)
    {
        uint32_t low = 0;
        uint32_t high = m_texts.Size();
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            const int order = VString::CompareNoCase(m_texts[middle], text);
            if (order == 0)
                return;
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
        m_texts.Insert(low, text);
    }
    const VArray<VString>& Texts() const { return m_texts; }

private:
    VArray<VString> m_texts;
};

void CollectList(SortedNoCaseList& list, const VArray<VString>& strings, const VArray<FsCommandNode>& nodes,
                 bool withParams)
{
    for (const FsCommandNode& node : nodes)
    {
        for (const FsCommandRecord& record : node.records)
        {
            // With parameters the whole text is compared, so one command used with two different
            // parameters gives two entries.
            for (uint32_t i = 0; i < record.commands.Size(); ++i)
                list.Insert(CommandText(strings, record, i, withParams));
        }
        CollectList(list, strings, node.children, withParams);
    }
}
} // namespace

// Gives the offset of the first match, or -1 when there is none or the pattern is null, empty or
// longer than the buffer. memchr jumps to the next place where the first byte fits, and only there
// is the whole pattern compared.
int64_t FsCommandFinder::FindSubstring(const uint8_t* bytes, uint32_t size, const char* pattern)
{
    const size_t length = pattern ? std::strlen(pattern) : 0;
    if (!bytes || length == 0 || length > size)
        return -1;
    const uint8_t first = uint8_t(pattern[0]);
    // One past the last start where the whole pattern still fits, so memcmp stays inside the
    // buffer. With 12 bytes and a pattern of 10, the starts 0 to 2 are tried.
    const uint8_t* end = bytes + (size - length) + 1;
    for (const uint8_t* at = bytes; at < end;)
    {
        at = static_cast<const uint8_t*>(std::memchr(at, first, size_t(end - at)));
        if (!at)
            return -1;
        if (std::memcmp(at, pattern, length) == 0)
            return at - bytes;
        ++at;
    }
    return -1;
}

// Every command adds one entry to `commands` and one to `params`, so that the same index serves
// both. For "FSCommand:quit", NUL, "true", NUL the name is read from 10 to 14 and the parameter
// from 15 to 19. A failed append ends the scan with what was found so far.
uint32_t FsCommandFinder::ScanForFsCommands(const uint8_t* buffer, uint32_t size, VArray<VString>* strings,
                                            FsCommandRecord* record, bool withParams)
{
    uint32_t found = 0;
    uint32_t position = 0;
    while (position < size)
    {
        const int64_t at = FindSubstring(buffer + position, size - position, kMarker);
        if (at < 0)
            break;
        const uint32_t nameStart = position + uint32_t(at) + kMarkerLength;
        // A name without its NUL inside the buffer ends with the buffer.
        const void* nul = std::memchr(buffer + nameStart, 0, size - nameStart);
        // A marker at the very end of the buffer gives an empty name, and the loop then ends.
        const uint32_t nameEnd = nul ? uint32_t(static_cast<const uint8_t*>(nul) - buffer) : size;
        if (!strings->PushBack(VString(reinterpret_cast<const char*>(buffer + nameStart), ptrdiff_t(nameEnd - nameStart))) ||
            !record->commands.PushBack(strings->Size() - 1))
            break;
        ++found;
        int32_t param = -1;
        if (withParams && nul)
        {
            // The parameter: printable text up to a NUL inside the buffer.
            uint32_t end = nameEnd + 1;
            // Any byte outside 32 to 127 before the NUL means that no plain text follows the name,
            // and the parameter stays -1. A NUL right away stores an empty parameter, which
            // CommandText does not show.
            while (end < size && buffer[end] >= 32 && buffer[end] <= 127)
                ++end;
            if (end < size && buffer[end] == 0 &&
                strings->PushBack(VString(reinterpret_cast<const char*>(buffer + nameEnd + 1), ptrdiff_t(end - nameEnd - 1))))
                param = int32_t(strings->Size() - 1);
        }
        if (!record->params.PushBack(param))
            break;
        // The search goes on at the name's end, not behind the parameter, so a marker among the
        // parameter's bytes is still found. The position grows by at least the marker's length
        // each time, so the loop ends.
        position = nameEnd;
    }
    return found;
}

VString FsCommandFinder::KeyCodeName(uint32_t code)
{
    for (const KeyName& key : kKeyNames)
    {
        if (key.code == code)
            return VString(key.name);
    }
    // From '!' to '~' a code is its own ASCII character: 65 gives "A". The space is named by the
    // table.
    if (code >= 33 && code <= 126)
    {
        const char text[2] = {char(code), 0};
        return VString(text);
    }
    return VString();
}

// The flags must match as a whole: 0x1 gives "on(load)", while 0x3, two events at once, gives
// "(unknown)". The key code matters only for the key press, where 13 gives on(keyPress "<Enter>").
VString FsCommandFinder::ClipEventLabel(uint32_t eventFlags, uint32_t keyCode)
{
    if (eventFlags == 0x20000)
        return VString("on(keyPress \"") + KeyCodeName(keyCode) + "\")";
    for (const EventLabel& label : kEventLabels)
    {
        if (label.flag == eventFlags)
            return VString(label.opening) + label.name + ")";
    }
    return VString("(unknown)");
}

// The low nine bits are events and the upper seven a key code. 0x1A04 has bit 2 set and 0x1A04 >>
// 9 is 13, so the text is: press, keyPress "<Enter>".
VString FsCommandFinder::ConditionText(uint16_t conditions)
{
    VString text;
    for (uint32_t bit = 0; bit < 9; ++bit)
    {
        if (!(conditions & (1u << bit)))
            continue;
        if (!text.IsEmpty())
            text += ", ";
        text += kConditionNames[bit];
    }
    const uint32_t key = uint32_t(conditions) >> 9;
    if (key != 0)
    {
        if (!text.IsEmpty())
            text += ", ";
        text = text + "keyPress \"" + KeyCodeName(key) + "\"";
    }
    return text;
}

VString FsCommandFinder::NameOf(uint32_t id) { return m_names ? m_names->ExportNameOf(id) : VString(); }

// Adds a record only when the buffer holds a command. The callers rely on this: they keep a node
// only if it has records after the scan.
void FsCommandFinder::ScanBuffer(const uint8_t* buffer, uint32_t size, FsCommandNode* node, uint16_t conditions,
                                 uint32_t events, const VString& label)
{
    FsCommandRecord record;
    if (ScanForFsCommands(buffer, size, &m_strings, &record, m_withParams) == 0)
        return;
    record.conditions = conditions;
    record.events = events;
    record.label = label;
    node->records.PushBack(record);
}

void FsCommandFinder::ScanButton2(const uint8_t* body, uint32_t size, FsCommandNode* node)
{
    // The action offset counts from its own field (after the id and the flags byte).
    if (size < 5)
        return;
    // The five bytes checked above are the id (2), the flags (1) and this offset (2). An offset of
    // 0 means that the button has no actions.
    const uint32_t offset = U16(body + 3);
    if (offset == 0)
        return;
    // An offset of 20 puts the first record at byte 23. The sum is kept in 64 bits so that the
    // range checks below cannot wrap round.
    uint64_t position = 3 + uint64_t(offset);
    while (position + 4 <= size)
    {
        // Each record is its size, its conditions and then its actions. A size of 30 at byte 23
        // leaves 26 bytes of actions, and the next record starts at 53.
        const uint32_t recordSize = U16(body + position);
        const uint16_t conditions = uint16_t(U16(body + position + 2));
        const uint8_t* actions = body + position + 4;
        if (recordSize == 0)
        {
            // The last record reaches to the end of the tag.
            ScanBuffer(actions, uint32_t(size - position - 4), node, conditions, 0, VString());
            break;
        }
        // The size counts the record's own four bytes; a smaller one, or one past the
        // tag, leaves nothing trustworthy behind it.
        if (recordSize < 4 || position + recordSize > size)
            break;
        ScanBuffer(actions, recordSize - 4, node, conditions, 0, VString());
        position += recordSize;
    }
}

void FsCommandFinder::ScanPlaceObject(uint32_t code, const uint8_t* body, uint32_t size, VArray<FsCommandNode>* nodes)
{
    // Only a placement with clip actions (the top bit of its flags) has handlers.
    if (size == 0 || !(body[0] & 0x80))
        return;
    // The place command reads a body that ends with a NUL behind its last byte, so a cut
    // instance name still ends.
    VArray<uint8_t> copy;
    if (!copy.Resize(size + 1))
        return;
    if (size > 0)
        std::memcpy(copy.Data(), body, size);
    copy[size] = 0;
    // From SWF 6 on, clip event flags take 32 bits instead of 16, so the body can only be decoded
    // with the movie's version, which ScanMovie must have stored before.
    QvxPlaceObject2Tag command(copy.Data(), size, m_swfVersion >= 6, code == kQvxTagPlaceObject3);
    QvxPlaceCommandData data;
    command.DecodeBody(&data);
    const QvxClipEventList* events = data.clipEvents;
    if (!events || events->Size() == 0)
        return;
    FsCommandNode node;
    node.kind = FsCommandNode::kObjectInstance;
    // The character id counts only when its flag is set; otherwise 0 tells WriteNodes to leave the
    // id out.
    node.id = (data.params.flags & kQvxPlaceCharacter) ? data.params.characterId : 0;
    if (data.name)
        node.name = data.name;
    for (uint32_t i = 0; i < events->Size(); ++i)
    {
        const QvxClipEventHandler& handler = (*events)[i];
        if (!handler.actions)
            continue;
        const uint32_t flags = handler.event.code;
        // The same flags serve as the record's events and for its label. Passing the key code
        // through 16 bits keeps a negative one from becoming a huge number.
        ScanBuffer(handler.actions->GetBytes(), handler.actions->GetLength(), &node, 0, flags,
                   ClipEventLabel(flags, uint32_t(uint16_t(handler.event.keyCode))));
    }
    if (!node.records.IsEmpty())
        nodes->PushBack(node);
}

// Walks the tags inside a sprite and adds a movie clip node when at least one of them gave a node.
// The body starts with the sprite's id and its frame count, two bytes each, so the tags begin at
// byte 4.
void FsCommandFinder::ScanSprite(const uint8_t* body, uint32_t size, VArray<FsCommandNode>* nodes)
{
    if (size < 4)
        return;
    FsCommandNode node;
    node.kind = FsCommandNode::kMovieClip;
    node.id = U16(body);
    // Only a sprite whose bytes hold a command is taken apart.
    if (FindSubstring(body + 4, size - 4, kMarker) < 0)
        return;
    uint64_t position = 4;
    while (position < size)
    {
        if (position + 2 > size)
            break;
        // A tag header has the code in its upper ten bits and the length in the lower six: 0x0305
        // is code 12 with 5 bytes. A length of 0x3F means that the real one follows in 32 bits,
        // which makes the header 6 bytes long.
        const uint32_t word = U16(body + position);
        const uint32_t code = word >> 6;
        uint64_t length = word & 0x3F;
        uint64_t header = 2;
        if (length == 0x3F)
        {
            if (position + 6 > size)
                break;
            length = U32(body + position + 2);
            header = 6;
        }
        const uint64_t start = position + header;
        // Both numbers have 64 bits, so even the largest claimed length is caught here instead of
        // wrapping. Nodes found before the broken tag are kept.
        if (start + length > size)
        {
            PrintError("Can't read from '%s'", PrintableText(m_path).ToCStr());
            break;
        }
        ScanTag(code, body + start, uint32_t(length), true, &node.children);
        position = start + length;
    }
    if (!node.children.IsEmpty())
    {
        node.name = NameOf(node.id);
        nodes->PushBack(node);
    }
}

void FsCommandFinder::ScanTag(uint32_t code, const uint8_t* body, uint32_t size, bool insideSprite,
                              VArray<FsCommandNode>* nodes)
{
    switch (code)
    {
    case kQvxTagDefineButton:
    case kQvxTagDefineButton2:
    {
        if (size < 2)
            return;
        FsCommandNode node;
        node.kind = FsCommandNode::kButton;
        node.id = U16(body);
        // An older button has a single set of actions without conditions, so everything behind the
        // id is searched at once, without looking for where the actions begin. DefineButton2 must
        // be split to learn each record's conditions.
        if (code == kQvxTagDefineButton)
            ScanBuffer(body + 2, size - 2, &node, 0, 0, VString());
        else
            ScanButton2(body, size, &node);
        if (!node.records.IsEmpty())
        {
            node.name = NameOf(node.id);
            nodes->PushBack(node);
        }
        return;
    }
    case kQvxTagDoAction:
    case kQvxTagDoInitAction:
    {
        FsCommandNode node;
        node.kind = code == kQvxTagDoAction ? FsCommandNode::kFrameActions : FsCommandNode::kInitActions;
        // A DoInitAction body starts with a sprite id. It needs no skipping, since only the marker
        // is looked for.
        ScanBuffer(body, size, &node, 0, 0, VString());
        if (!node.records.IsEmpty())
            nodes->PushBack(node);
        return;
    }
    case kQvxTagPlaceObject2:
    case kQvxTagPlaceObject3:
        ScanPlaceObject(code, body, size, nodes);
        return;
    case kQvxTagDefineSprite:
        // A sprite inside a sprite is no timeline: the loader passes over it too.
        if (!insideSprite)
            ScanSprite(body, size, nodes);
        return;
    default:
        return;
    }
}

// Reads a tag's data into `body` from its start. On false the buffer may hold part of the data and
// must not be scanned.
bool FsCommandFinder::ReadBody(SwfSourceFile& source, const TagRecord& r, VArray<uint8_t>* body)
{
    // The first 8 bytes of a movie are its header, so no tag's data can start there. The length is
    // checked before it is narrowed to 32 bits.
    if (r.TagLength < 0 || r.TagLength > kMaxBody || r.TagDataOffset < 8 || !source.Seek(r.TagDataOffset))
        return false;
    // The buffer grows with the bytes that really come, never with a length the tag only
    // claims.
    const uint32_t length = uint32_t(r.TagLength);
    uint32_t done = 0;
    while (done < length)
    {
        uint32_t want = length - done;
        if (want > (1u << 20))
            want = 1u << 20;
        // The buffer grows but does not shrink, so after a long tag it is larger than a short one
        // needs. The caller must go by the tag's length and not by Size().
        if (body->Size() < done + want && !body->Resize(done + want))
            return false;
        const int32_t got = source.ReadSome(body->Data() + done, int32_t(want));
        // No more bytes before the length is reached: the tag is cut short and counts as
        // unreadable.
        if (got <= 0)
            return false;
        done += uint32_t(got);
    }
    return true;
}

// False only when the source cannot be opened or its start cannot be read; a tag that cannot be
// read is reported and passed over. Nodes and strings are added to those already held, so a second
// call extends the first one's results.
bool FsCommandFinder::ScanMovie(const char* path, const VArray<TagRecord>& actionTags, SourceMovieBytes* shared)
{
    // Kept in a member because ScanSprite names the file in its own error message.
    m_path = path ? path : "";
    ClearSystemReason();
    SwfSourceFile source;
    switch (source.Open(m_path, shared))
    {
    case SwfSourceFile::kOpened:
        break;
    case SwfSourceFile::kCannotOpen:
        PrintError("Can't open source file '%s' to read from%s", PrintableText(m_path).ToCStr(),
                   SystemReason());
        return false;
    default:
        PrintError("Can't read from source file '%s'%s", PrintableText(m_path).ToCStr(), SystemReason());
        return false;
    }
    // The fourth byte of the header is the SWF version. It must be set before the first ScanTag,
    // since decoding placements depends on it.
    m_swfVersion = source.Header()[3];
    // Reused from tag to tag while it is large enough.
    VArray<uint8_t> body;
    int64_t covered = 0;
    for (const TagRecord& r : actionTags)
    {
        // The tags of a sprite are scanned under its node, from its body.
        if (r.TagOffset < covered)
            continue;
        // Needs the records in file order, a sprite before its inner tags: a sprite ending at 400
        // makes the records that start before 400 be skipped. It is set before the read, so the
        // inner tags of an unreadable sprite are not taken for tags of the main timeline.
        covered = TagRecordEnd(r);
        if (!ReadBody(source, r, &body))
        {
            PrintError("Can't read from '%s'", PrintableText(m_path).ToCStr());
            continue;
        }
        ScanTag(r.TagType, body.Data(), uint32_t(r.TagLength), false, &m_nodes);
    }
    return true;
}

VString FsCommandFinder::TreeText() const
{
    VStringBuffer out;
    WriteNodes(out, m_strings, m_nodes, 0, m_withParams);
    return VString(out);
}

// Flattens the whole tree, so a command that occurs in several buttons or clips is listed once,
// without telling where it came from.
VString FsCommandFinder::ListText() const
{
    SortedNoCaseList list;
    CollectList(list, m_strings, m_nodes, m_withParams);
    VStringBuffer out;
    for (const VString& text : list.Texts())
    {
        Append(out, text);
        out.AppendText("\n", 1);
    }
    return VString(out);
}
