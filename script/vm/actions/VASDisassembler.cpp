/*
 * Prints one action record as text to a log channel and returns how many bytes the record takes,
 * so a caller can step to the next one. The action code is looked up in a constant table whose row
 * gives the printed name and the layout of the fields. A reader bounded to the record then goes to
 * the printer for that layout, which consumes the fields in order. A record cut short by the end
 * of the data prints as far as its bytes reach. Nothing is kept between calls, and no value is
 * looked up in a pool or register: only the stored indexes are printed.
 */
#include "script/vm/actions/VASDisassembler.h"

#include <cstring>

namespace
{

// How the fields behind an action's length print.
enum Format : uint8_t
{
    // Its case in the switch prints no newline, so it suits only codes below 0x80, whose line is
    // ended before the switch.
    kNoFields = 0,
    // Covers all the field bytes, not just one string: since NUL bytes print nothing, two strings
    // stored one after the other come out joined.
    kText = 1,         // the bytes as characters, in double quotes
    kHexBytes = 2,     // every byte as 0x%02X
    kByte = 3,         // the first byte
    kWord = 4,         // the first u16
    // A u16 of 0xFFFB prints as -5, which lets a backward branch show as a negative distance.
    kSignedWord = 5,   // the first u16 as s16
    kPushItems = 6,
    kConstantPool = 7,
    kFunction = 8,
    kFunction2 = 9,
};

// One row of the table: how an action code prints. The format matters only for codes of 0x80 and
// above, because lower codes carry no fields.
struct ActionName
{
    uint8_t code;
    const char* name;
    Format format;
};

// The search takes the first row that matches, so a code needs a single row, but the order of rows
// is free. The longest name has 15 characters, the width the name is padded to; a longer one would
// push its fields out of line.
const ActionName kActionNames[] = {
    {0x04, "next_frame", kNoFields},     {0x05, "prev_frame", kNoFields},    {0x06, "play", kNoFields},
    {0x07, "stop", kNoFields},           {0x08, "toggle_qlty", kNoFields},   {0x09, "stop_sounds", kNoFields},
    {0x0A, "add", kNoFields},            {0x0B, "sub", kNoFields},           {0x0C, "mul", kNoFields},
    {0x0D, "div", kNoFields},            {0x0E, "equ", kNoFields},           {0x0F, "lt", kNoFields},
    {0x10, "and", kNoFields},            {0x11, "or", kNoFields},            {0x12, "not", kNoFields},
    {0x13, "str_eq", kNoFields},         {0x14, "str_len", kNoFields},       {0x15, "substr", kNoFields},
    {0x17, "pop", kNoFields},            {0x18, "floor", kNoFields},         {0x1C, "get_var", kNoFields},
    {0x1D, "set_var", kNoFields},        {0x20, "set_target2", kNoFields},   {0x21, "str_cat", kNoFields},
    {0x22, "get_prop", kNoFields},       {0x23, "set_prop", kNoFields},      {0x24, "dup_sprite", kNoFields},
    {0x25, "rem_sprite", kNoFields},     {0x26, "trace", kNoFields},         {0x27, "start_drag", kNoFields},
    {0x28, "stop_drag", kNoFields},      {0x29, "str_lt", kNoFields},        {0x2A, "throw", kNoFields},
    {0x2B, "cast_object", kNoFields},    {0x2C, "implements", kNoFields},    {0x30, "random", kNoFields},
    {0x31, "mb_length", kNoFields},      {0x32, "ord", kNoFields},           {0x33, "chr", kNoFields},
    {0x34, "get_timer", kNoFields},      {0x35, "substr_mb", kNoFields},     {0x36, "ord_mb", kNoFields},
    {0x37, "chr_mb", kNoFields},         {0x3A, "delete", kNoFields},        {0x3B, "delete2", kText},
    {0x3C, "set_local", kNoFields},      {0x3D, "call_func", kNoFields},     {0x3E, "return", kNoFields},
    {0x3F, "mod", kNoFields},            {0x40, "new", kNoFields},           {0x41, "decl_local", kNoFields},
    {0x42, "decl_array", kNoFields},     {0x43, "decl_obj", kNoFields},      {0x44, "type_of", kNoFields},
    {0x45, "get_target", kNoFields},     {0x46, "enumerate", kNoFields},     {0x47, "add_t", kNoFields},
    {0x48, "lt_t", kNoFields},           {0x49, "eq_t", kNoFields},          {0x4A, "number", kNoFields},
    {0x4B, "string", kNoFields},         {0x4C, "dup", kNoFields},           {0x4D, "swap", kNoFields},
    {0x4E, "get_member", kNoFields},     {0x4F, "set_member", kNoFields},    {0x50, "inc", kNoFields},
    {0x51, "dec", kNoFields},            {0x52, "call_method", kNoFields},   {0x53, "new_method", kNoFields},
    {0x54, "is_inst_of", kNoFields},     {0x55, "enum_object", kNoFields},   {0x60, "bit_and", kNoFields},
    {0x61, "bit_or", kNoFields},         {0x62, "bit_xor", kNoFields},       {0x63, "shl", kNoFields},
    {0x64, "asr", kNoFields},            {0x65, "lsr", kNoFields},           {0x66, "eq_strict", kNoFields},
    {0x67, "gt_t", kNoFields},           {0x68, "gt_str", kNoFields},        {0x69, "extends", kNoFields},
    {0x81, "goto_frame", kWord},         {0x83, "get_url", kText},           {0x87, "store_register", kByte},
    {0x88, "decl_dict", kConstantPool},  {0x8A, "wait_for_frame", kHexBytes}, {0x8B, "set_target", kText},
    {0x8C, "goto_frame_lbl", kText},     {0x8D, "wait_for_fr_exp", kHexBytes}, {0x8E, "function2", kFunction2},
    {0x8F, "try", kHexBytes},            {0x94, "with", kWord},              {0x96, "push_data", kPushItems},
    {0x99, "goto", kSignedWord},         {0x9A, "get_url2", kHexBytes},      {0x9B, "function", kFunction},
    {0x9D, "branch_if_true", kSignedWord}, {0x9E, "call_frame", kHexBytes}, {0x9F, "goto_frame_exp", kHexBytes},
};

// Linear search; null for a code without a row, which the caller prints as unknown with its fields
// in hex.
const ActionName* FindAction(uint8_t code)
{
    for (const ActionName& row : kActionNames)
        if (row.code == code)
            return &row;
    return nullptr;
}

// The fields of one record: reads never pass `end`, and a read that would fails and
// leaves the position where it was.
struct FieldReader
{
    const uint8_t* p;
    const uint8_t* end;

    // Cannot wrap around, because p never moves past end.
    size_t Left() const { return size_t(end - p); }
    bool U8(uint32_t* out)
    {
        if (Left() < 1)
            return false;
        *out = p[0];
        p += 1;
        return true;
    }
    bool U16(uint32_t* out)
    {
        // Low byte first: the bytes 0x34 0x12 give 0x1234.
        if (Left() < 2)
            return false;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        p += 2;
        return true;
    }
    bool U32(uint32_t* out)
    {
        if (Left() < 4)
            return false;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    // A NUL-terminated string: its bytes up to the NUL, or to the end when the NUL is
    // missing (then `terminated` is false). The position moves past the NUL.
    const char* String(size_t* length, bool* terminated)
    {
        // The result points into the record itself and may lack a NUL, so it must be used with the
        // length and never as a C string.
        const char* start = reinterpret_cast<const char*>(p);
        // With no bytes left the search finds nothing, and the result is an empty, unterminated
        // string.
        const void* nul = std::memchr(p, 0, Left());
        if (nul)
        {
            *length = size_t(static_cast<const uint8_t*>(nul) - p);
            *terminated = true;
            p += *length + 1;
        }
        else
        {
            *length = Left();
            *terminated = false;
            p = end;
        }
        return start;
    }
};

// Bytes printed as characters. They go through a NUL-terminated copy a chunk at a time:
// the movie's bytes need not hold a NUL where the record ends, and a NUL byte inside
// prints nothing.
void PrintBytes(const VASLogChannel& out, const char* bytes, size_t length)
{
    // Holds 255 characters and the closing NUL, so 600 bytes without a NUL print in three calls of
    // 255, 255 and 90.
    char chunk[256];
    size_t i = 0;
    while (i < length)
    {
        size_t run = 0;
        while (i < length && run < sizeof chunk - 1)
        {
            // The inner loop counts bytes read and characters kept separately: a skipped NUL
            // advances i but takes no room in the chunk.
            char c = bytes[i++];
            if (c)
                chunk[run++] = c;
        }
        chunk[run] = 0;
        if (run)
            out.Printf("%s", chunk);
    }
}

// Prints the items one per line until the record is used up, as no item count is stored. An item
// whose value is cut ends the listing with a bare newline.
void PrintPushItems(const VASLogChannel& out, FieldReader& r)
{
    out.Printf("\n");
    while (r.Left())
    {
        uint32_t type, value, high;
        // Cannot fail, since the loop condition saw at least one byte. It also consumes that byte
        // on every pass, so the loop ends even when all the types are unknown.
        r.U8(&type);
        out.Printf("\t\t");
        switch (type)
        {
        case 0:
        {
            size_t length;
            bool terminated;
            const char* text = r.String(&length, &terminated);
            out.Printf("\"");
            PrintBytes(out, text, length);
            out.Printf("\"\n");
            break;
        }
        case 1:
        {
            if (!r.U32(&value))
                return out.Printf("\n");
            float f;
            // The four bytes are the float's bit pattern, so they are copied rather than
            // converted: 0x3F800000 prints as 1.000000.
            std::memcpy(&f, &value, sizeof f);
            out.Printf("(Float) %f\n", double(f));
            break;
        }
        case 2: out.Printf("NULL\n"); break;
        case 3: out.Printf("undef\n"); break;
        case 4:
            if (!r.U8(&value))
                return out.Printf("\n");
            out.Printf("reg[%d]\n", int(value));
            break;
        case 5:
            if (!r.U8(&value))
                return out.Printf("\n");
            // The stored byte prints as it is, so a value of 2 shows as bool(2).
            out.Printf("bool(%d)\n", int(value));
            break;
        case 6:
        {
            // The high half comes first, each half little-endian.
            if (!r.U32(&high) || !r.U32(&value))
                return out.Printf("\n");
            // For 1.0 the record holds 00 00 F0 3F 00 00 00 00: high is 0x3FF00000, value is 0,
            // and together they make 0x3FF0000000000000.
            uint64_t bits = uint64_t(high) << 32 | value;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out.Printf("(double) %f\n", d);
            break;
        }
        case 7:
            if (!r.U32(&value))
                return out.Printf("\n");
            // Read unsigned and printed signed: 0xFFFFFFFF shows as -1.
            out.Printf("(int) %d\n", int32_t(value));
            break;
        case 8:
            if (!r.U8(&value))
                return out.Printf("\n");
            // A one-byte pool index reaches 255 at most; the next type stores two bytes for larger
            // ones.
            out.Printf("DictLookup[%d]\n", int(value));
            break;
        case 9:
            if (!r.U16(&value))
                return out.Printf("\n");
            out.Printf("DictLookupLg[%d]\n", int(value));
            break;
        default:
            // An unknown type byte is all the item has.
            break;
        }
    }
}

void PrintConstantPool(const VASLogChannel& out, FieldReader& r)
{
    uint32_t count;
    if (!r.U16(&count))
        return out.Printf("\n");
    out.Printf(" [%d]\n", int(count));
    // The stored count is not trusted to match the strings: if it is larger, the next read finds
    // no NUL and the error line ends the listing.
    for (uint32_t i = 0; i < count; ++i)
    {
        size_t length;
        bool terminated;
        const char* text = r.String(&length, &terminated);
        out.Printf("\t\t");
        if (!terminated)
        {
            out.Printf("<disasm error -- length exceeded>\n");
            return;
        }
        out.Printf("\"");
        PrintBytes(out, text, length);
        out.Printf("\"\n");
    }
}

// Prints the header of a function record. With registers, the record has a register count and
// flags after the argument count, and a register byte before each parameter name.
void PrintFunction(const VASLogChannel& out, FieldReader& r, bool withRegisters)
{
    size_t nameLength;
    bool terminated;
    const char* name = r.String(&nameLength, &terminated);
    uint32_t argCount, regCount = 0, flags = 0;
    // The reads run in stored order and stop at the first failure. A name without a NUL has used
    // up the record, so it fails here too.
    if (!r.U16(&argCount) || (withRegisters && (!r.U8(&regCount) || !r.U16(&flags))))
    {
        // Cut before the counts: the name is what the record holds.
        out.Printf("\n\t\tname = '");
        PrintBytes(out, name, nameLength);
        out.Printf("'\n");
        return;
    }
    out.Printf("\n\t\tname = '");
    PrintBytes(out, name, nameLength);
    if (!withRegisters)
    {
        out.Printf("', ArgCount = %d\n", int(argCount));
    }
    else
    {
        out.Printf("', ArgCount = %d, RegCount = %d\n", int(argCount), int(regCount));
        // Turns a masked flag into 1 or 0, so that bit 0x100 prints as 1 and not 256.
        auto bit = [flags](uint32_t mask) { return (flags & mask) ? 1 : 0; };
        out.Printf("\t\t        pg = %d\n\t\t        pp = %d\n\t\t        pr = %d\n\t\tss = %d, ps = %d\n"
                   "\t\tsa = %d, pa = %d\n\t\tst = %d, pt = %d\n",
                   bit(0x100), bit(0x80), bit(0x40), bit(0x20), bit(0x10), bit(0x08), bit(0x04), bit(0x02),
                   bit(0x01));
    }
    for (uint32_t i = 0; i < argCount; ++i)
    {
        uint32_t reg = 0;
        // The register byte comes before the name, so it must be read first or the string would
        // start one byte early.
        if (withRegisters && !r.U8(&reg))
            return;
        if (!r.Left())
            return; // a cut record holds no more parameters
        size_t length;
        const char* param = r.String(&length, &terminated);
        if (withRegisters)
            out.Printf("\t\targ[%d] - reg[%d] - '", int(i), int(reg));
        else
            out.Printf("\t\targ[%d] - '", int(i));
        PrintBytes(out, param, length);
        out.Printf("'\n");
    }
    uint32_t codeSize;
    // The size is only printed; it is not added to the span returned to the caller.
    if (r.U16(&codeSize))
        out.Printf("\t\tfunction length = %d\n", int(codeSize));
}

} // namespace

// Returns 0 only for a null pointer or no data, so a caller that steps by the result must stop on
// 0. Otherwise the result is at least 1 and never more than `available`.
size_t VAS_DisassembleAction(const VASLogChannel& out, const uint8_t* action, size_t available)
{
    if (!action || available == 0)
        return 0;
    uint8_t code = action[0];
    const ActionName* row = FindAction(code);
    // An unknown code keeps this format, so its fields still show as raw bytes.
    Format format = kHexBytes;
    if (row)
    {
        out.Printf("%-15s", row->name);
        format = row->format;
    }
    else
    {
        out.Printf("<unknown>[0x%02X]", code);
    }
    // These codes are a single byte with no length behind them; reading one would take the next
    // record's bytes for it.
    if (code < 0x80)
    {
        out.Printf("\n");
        return 1;
    }

    // The record ends at its declared length or at the end of the data, whichever is first.
    size_t declared = 3;
    // The length counts only the bytes after the three-byte header: a length of 5 makes a record
    // of 8 bytes. With fewer than 3 bytes available it cannot be read, and the header size stands
    // alone.
    if (available >= 3)
        declared += size_t(action[1]) | size_t(action[2]) << 8;
    size_t span = declared < available ? declared : available;
    // With a span of 1 or 2 both pointers meet at its end, so the reader is empty instead of
    // starting past the data. With 6 bytes available of a declared 8, the reader gets 3 field
    // bytes.
    FieldReader r{action + (span < 3 ? span : 3), action + span};

    uint32_t value;
    switch (format)
    {
    case kNoFields:
        break;
    case kText:
        out.Printf(" \"");
        PrintBytes(out, reinterpret_cast<const char*>(r.p), r.Left());
        out.Printf("\"\n");
        break;
    case kHexBytes:
        for (; r.p < r.end; ++r.p)
            out.Printf(" 0x%02X", *r.p);
        out.Printf("\n");
        break;
    case kByte:
        // Bytes after the first are not printed, but the span still covers them.
        if (r.U8(&value))
            out.Printf(" %d\n", int(value));
        else
            out.Printf("\n");
        break;
    case kWord:
    case kSignedWord:
        if (r.U16(&value))
            out.Printf(" %d\n", format == kSignedWord ? int(int16_t(uint16_t(value))) : int(value));
        else
            out.Printf("\n");
        break;
    case kPushItems:
        PrintPushItems(out, r);
        break;
    case kConstantPool:
        PrintConstantPool(out, r);
        break;
    case kFunction:
    case kFunction2:
        PrintFunction(out, r, format == kFunction2);
        break;
    }
    // Taken from the header and not from the reader's position, so fields left unread by a printer
    // do not shift the next record.
    return span;
}
