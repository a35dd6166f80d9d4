#include "script/classes/VASStringPrototype.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/classes/VASArraySort.h"
#include "script/classes/VASClassFrame.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

VASStringPrototype::VASStringPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASStringObject<VASProtoObject>(lookup, parent, lookup.Intern("[type Object]"))
{
}

VASStringPrototype* VASStringPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASStringPrototype(lookup, parent);
}

namespace
{
// The characters of a text by position. ASCII texts (the atom remembers that its
// character count equals its byte count) are read in place; others are decoded once, so
// a method's walk stays linear whatever the text.
class CharView
{
public:
    explicit CharView(const VASAtom& text) : m_bytes(text.GetText()), m_length(text.GetLength())
    {
        // Read byte for byte only when plain ASCII: a stray high byte counts as one
        // character but reads as U+FFFD.
        const VASAtomNode* node = text.GetNode();
        if (m_length == text.GetSize() && (!node || (node->hashAndFlags & VASAtomNode::kFlagAscii)))
            return;
        m_bytes = nullptr;
        if (!m_codes.Resize(m_length) || !m_offsets.Resize(m_length + 1))
        {
            m_length = 0;
            return;
        }
        const char* begin = text.GetText();
        const char* p = begin;
        const char* end = p + text.GetSize();
        uint32_t i = 0;
        for (; i < m_length && p < end; ++i)
        {
            m_offsets[i] = uint32_t(p - begin);
            m_codes[i] = VAS_NextCountedChar(p, end);
        }
        m_length = i;
        m_offsets[i] = uint32_t(p - begin);
    }

    uint32_t Length() const { return m_length; }
    uint32_t At(uint32_t i) const { return m_bytes ? uint8_t(m_bytes[i]) : m_codes[i]; }
    // Characters [start, end) of `text` (the atom this view was made from) as a new atom,
    // cut at known byte offsets rather than by walking the text again.
    VASAtom Piece(const VASAtom& text, uint32_t start, uint32_t end) const
    {
        if (m_bytes || start >= end || end > m_length)
            return text.Substring(start, end);
        uint32_t first = m_offsets[start];
        VASAtomTable* table = text.GetNode()->GetTable();
        return VASAtom(table->Intern(text.GetText() + first, m_offsets[end] - first));
    }

private:
    const char* m_bytes;
    uint32_t m_length;
    VArray<uint32_t> m_codes;
    VArray<uint32_t> m_offsets;
};

// Whether every character of the bytes has the one canonical UTF-8 form the decoder
// reads back as itself (no malformed, overlong, surrogate or U+FFFE/FFFF sequence,
// which read as U+FFFD). For such texts equal characters are equal bytes, and a byte
// match of one in another starts and ends on character boundaries, so searches can run
// on the bytes.
bool IsCanonicalUtf8(const char* text, size_t size)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + size;
    while (p < end)
    {
        // Runs of ASCII eight bytes at a time.
        while (end - p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        uint8_t lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        size_t trail;
        uint32_t value;
        uint32_t minimum;
        if (lead >= 0xC2 && lead <= 0xDF)
            trail = 1, value = lead & 0x1Fu, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            trail = 2, value = lead & 0x0Fu, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF7)
            trail = 3, value = lead & 0x07u, minimum = 0x10000;
        else
            return false;
        if (size_t(end - p) <= trail)
            return false;
        for (size_t k = 1; k <= trail; ++k)
        {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (p[k] & 0x3Fu);
        }
        if (value < minimum || (trail == 2 && ((value >= 0xD800 && value <= 0xDFFF) || value >= 0xFFFE)))
            return false;
        p += trail + 1;
    }
    return true;
}

// Whether every byte is ASCII other than NUL. The decoder never takes such a byte into
// another character, and no other bytes read as one of these characters (malformed bytes
// read as U+FFFD, a lead byte cut by a NUL as 0), so in any text, well-formed or not, a
// byte match of such a search is a match of the same characters, starting and ending on
// character boundaries.
bool IsPlainAscii(const char* text, size_t size)
{
    uint8_t any = 0;
    bool nul = false;
    for (size_t i = 0; i < size; ++i)
    {
        any |= uint8_t(text[i]);
        nul |= text[i] == 0;
    }
    return !(any & 0x80) && !nul;
}

inline unsigned InRange(uint8_t b, uint8_t low, uint8_t high)
{
    return uint8_t(b - low) <= uint8_t(high - low);
}

inline unsigned IsContinuation(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Whether the continuation byte at text[i] belongs to the character of a lead byte before
// it: a lead byte k bytes back that takes at least k continuation bytes (C0-FD take 1 to
// 5), with only continuation bytes between.
inline unsigned IsTakenIn(const uint8_t* p, size_t i)
{
    auto at = [&](size_t k) -> uint8_t { return i >= k ? p[i - k] : 0; };
    unsigned c1 = IsContinuation(at(1));
    unsigned c2 = c1 & IsContinuation(at(2));
    unsigned c3 = c2 & IsContinuation(at(3));
    unsigned c4 = c3 & IsContinuation(at(4));
    return InRange(at(1), 0xC0, 0xFD) | (c1 & InRange(at(2), 0xE0, 0xFD)) | (c2 & InRange(at(3), 0xF0, 0xFD)) |
           (c3 & InRange(at(4), 0xF8, 0xFD)) | (c4 & InRange(at(5), 0xFC, 0xFD));
}

// The same tests on byte lanes (0 or 1), which the compiler runs many bytes at a time.
inline uint8_t IsContinuationLane(uint8_t b)
{
    return uint8_t((b & 0xC0) == 0x80);
}
inline uint8_t InRangeLane(uint8_t b, uint8_t low, uint8_t high)
{
    return uint8_t(uint8_t(b - low) <= uint8_t(high - low));
}

// The characters that begin in bytes [0, limit) of an atom's text, counted as the
// character walk reads them whatever the bytes: every byte but a continuation byte begins
// one, and so does a continuation byte that no lead byte takes in (read as U+FFFD). Each
// byte is judged from the five before it, with no state carried along, so whole blocks
// are judged at once on byte lanes; blocks of plain ASCII are counted whole.
uint32_t CountWalkedChars(const char* text, size_t limit)
{
    constexpr ptrdiff_t kBlock = 64;  // the bytes taken in of a block fit a byte
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    uint32_t count = 0;
    size_t i = 0;
    for (; i < limit && i < 5; ++i)
        count += !IsContinuation(p[i]) || !IsTakenIn(p, i);
    for (; limit - i >= size_t(kBlock); i += size_t(kBlock))
    {
        const uint8_t* q = p + i;
        uint8_t high = 0;
        for (ptrdiff_t k = 0; k < kBlock; ++k)
            high |= q[k];
        if (!(high & 0x80))
        {
            count += uint32_t(kBlock);
            continue;
        }
        // Signed positions: the first bytes look back before the block (i is 5 or more).
        uint8_t takenIn = 0;
        for (ptrdiff_t k = 0; k < kBlock; ++k)
        {
            const uint8_t c1 = IsContinuationLane(q[k - 1]);
            const uint8_t c2 = c1 & IsContinuationLane(q[k - 2]);
            const uint8_t c3 = c2 & IsContinuationLane(q[k - 3]);
            const uint8_t c4 = c3 & IsContinuationLane(q[k - 4]);
            const uint8_t taken = InRangeLane(q[k - 1], 0xC0, 0xFD) | (c1 & InRangeLane(q[k - 2], 0xE0, 0xFD)) |
                                  (c2 & InRangeLane(q[k - 3], 0xF0, 0xFD)) |
                                  (c3 & InRangeLane(q[k - 4], 0xF8, 0xFD)) | (c4 & InRangeLane(q[k - 5], 0xFC, 0xFD));
            takenIn += IsContinuationLane(q[k]) & taken;
        }
        count += uint32_t(kBlock - takenIn);
    }
    for (; i < limit; ++i)
        count += !IsContinuation(p[i]) || !IsTakenIn(p, i);
    return count;
}

// The byte offset of character `index` of an atom's text as the character walk reads it;
// the size at or past the end.
size_t WalkedCharOffset(const VASAtom& text, int64_t index)
{
    const char* begin = text.GetText();
    const char* end = begin + text.GetSize();
    const char* p = begin;
    for (int64_t i = 0; i < index && p < end; ++i)
        VAS_NextCountedChar(p, end);
    return size_t(p - begin);
}

// Whether the atom is known to hold one byte per character (without counting it).
bool IsKnownAscii(const VASAtom& text)
{
    const VASAtomNode* node = text.GetNode();
    return !node || (node->hashAndFlags & VASAtomNode::kFlagAscii) != 0;
}

// Whether `search` may be looked for on the bytes of `text`: an ASCII search without NUL
// matches only whole characters of any text, and two canonical texts match byte for byte.
bool SearchesOnBytes(const VASAtom& text, const VASAtom& search)
{
    return IsPlainAscii(search.GetText(), search.GetSize()) ||
           (IsCanonicalUtf8(search.GetText(), search.GetSize()) && IsCanonicalUtf8(text.GetText(), text.GetSize()));
}

// The byte offset of character `index` (0 or more); the size at or past the end.
size_t CharByteOffset(const VASAtom& text, int64_t index)
{
    if (!IsKnownAscii(text))
        return WalkedCharOffset(text, index);
    return size_t(index < int64_t(text.GetSize()) ? index : int64_t(text.GetSize()));
}

// The character index of byte offset `at`, which starts a character.
int32_t CharIndexAt(const VASAtom& text, size_t at)
{
    return int32_t(IsKnownAscii(text) ? at : CountWalkedChars(text.GetText(), at));
}

// The first occurrence of `search` (not empty) in text[from, size); size when none. The C
// library's search takes time linear in the two lengths, so a long separator that
// almost matches everywhere costs no more than a short one.
size_t FindBytes(const char* text, size_t size, size_t from, const char* search, size_t length)
{
    if (from >= size || length > size - from)
        return size;
    const void* hit = memmem(text + from, size - from, search, length);
    return hit ? size_t(static_cast<const char*>(hit) - text) : size;
}

// Interns the pieces of one cut. A piece that comes back (a field or word seen before) is
// found among the last pieces made by a hash of its bytes, so each distinct short piece
// is looked up in the atom table about once. Every remembered node is held by the result
// array from the moment it is made until the cut ends, so none can be freed meanwhile.
class PieceInterner
{
public:
    explicit PieceInterner(VASAtomTable* table) : m_table(table) {}

    VASAtomNode* Intern(const char* text, size_t size)
    {
        if (size > kLongestRemembered)
            return m_table->Intern(text, size);
        VASAtomNode*& slot = m_slots[Hash(text, size)];
        if (!slot || slot->length != size || !SameShortText(slot->text, text, size))
            slot = m_table->Intern(text, size);
        return slot;
    }

private:
    static constexpr size_t kSlotBits = 8;
    static constexpr size_t kLongestRemembered = 32;
    static constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

    // Pieces are short: their bytes are read as whole words in place, the last word
    // overlapping the one before where the length is not a multiple of eight, so that no
    // word is put together in memory byte by byte (a load the processor cannot forward
    // from those stores waits for them) and no library call is made.
    static uint64_t Word(const char* p)
    {
        uint64_t word;
        std::memcpy(&word, p, 8);
        return word;
    }
    // All bytes of a text shorter than eight in one word.
    static uint64_t ShortWord(const char* p, size_t size)
    {
        if (size >= 4)
        {
            uint32_t first, last;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + size - 4, 4);
            return uint64_t(first) << 32 | last;
        }
        if (size == 0)
            return 0;
        return uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[size / 2])) << 8 | uint8_t(p[size - 1]);
    }

    static size_t Hash(const char* text, size_t size)
    {
        uint64_t h = (size + 1) * kMix;
        if (size < 8)
            h = (h ^ ShortWord(text, size)) * kMix;
        else
        {
            for (size_t i = 0; size - i > 8; i += 8)
                h = (h ^ Word(text + i)) * kMix;
            h = (h ^ Word(text + size - 8)) * kMix;
        }
        return size_t(h >> (64 - kSlotBits));
    }

    // Whether two texts of `size` bytes are the same.
    static bool SameShortText(const char* a, const char* b, size_t size)
    {
        if (size < 8)
            return ShortWord(a, size) == ShortWord(b, size);
        for (size_t i = 0; size - i > 8; i += 8)
            if (Word(a + i) != Word(b + i))
                return false;
        return Word(a + size - 8) == Word(b + size - 8);
    }

    VASAtomTable* m_table;
    VASAtomNode* m_slots[size_t(1) << kSlotBits] = {};
};

// A position argument: its number truncated to a 32-bit integer (as the machine's
// integer conversion does, so 4294967297 is 1).
int64_t Position(const VASCallInfo& info, uint32_t i)
{
    return info.Arg(i).ToInt32(info.ctx);
}

// Whether optional argument i is given: an undefined argument counts as a missing one,
// so its default applies.
bool HasArg(const VASCallInfo& info, uint32_t i)
{
    return i < info.argCount && !info.Arg(i).IsUndefined();
}

// The text of argument i under the movie's version rules (undefined is the empty text
// before SWF 7).
VASAtom ArgText(const VASCallInfo& info, uint32_t i)
{
    return info.Arg(i).ToAtomVersioned(info.ctx);
}

// `this` as a String object's value; false (after the this-error) otherwise.
bool ThisString(const VASCallInfo& info, VASAtom* out)
{
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectString, "String");
    if (!self)
        return false;
    VASVariant value;
    self->GetPrimitiveValue(&value);
    *out = value.GetAtom();
    if (out->IsNull())
        *out = VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode());
    return true;
}

void SetResult(const VASCallInfo& info, const VASAtom& text)
{
    info.result->SetAtom(text);
}

void CharAt(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    int64_t index = Position(info, 0);
    if (index < 0 || index >= int64_t(text.GetLength()))
        SetResult(info, VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode()));
    else
        SetResult(info, text.Substring(uint32_t(index), uint32_t(index) + 1));
}

void CharCodeAt(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    int64_t index = Position(info, 0);
    if (info.argCount == 0 || index < 0 || index >= int64_t(text.GetLength()))
        info.result->SetNumber(VAS_NaN());
    else
        info.result->SetNumber(double(text.GetCharAt(uint32_t(index))));
}

void Concat(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    // Built once: a text joined to each argument in turn would be copied as often.
    VASTextBuilder built(info.ctx);
    VASNativeWork work(info.ctx);
    built.Append(text.GetText(), text.GetSize());
    for (uint32_t i = 0; i < info.argCount && !built.HasFailed(); ++i)
    {
        const VASAtom piece = ArgText(info, i);
        built.Append(piece.GetText(), piece.GetSize());
        if (work.IsStopped() || work.Add(1 + piece.GetSize() / VASNativeWork::kBytesPerUnit))
            return;
    }
    if (built.Finish(&text))
        SetResult(info, text);
}

// Whether `search` occurs in `text` at `at`; *ranOut tells that the attempt reached the
// end of the text first.
bool MatchAt(const CharView& text, const CharView& search, uint32_t at, bool* ranOut)
{
    *ranOut = false;
    for (uint32_t k = 0; k < search.Length(); ++k)
    {
        if (uint64_t(at) + k >= text.Length())
        {
            *ranOut = true;
            return false;
        }
        if (text.At(at + k) != search.At(k))
            return false;
    }
    return true;
}

void IndexOf(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    if (info.argCount == 0)
    {
        info.result->SetInt(-1);
        return;
    }
    VASAtom searchText = ArgText(info, 0);
    if (searchText.IsEmpty())
    {
        info.result->SetInt(0);
        return;
    }
    int64_t from = HasArg(info, 1) ? Position(info, 1) : 0;
    if (from < 0)
        from = 0;
    if (SearchesOnBytes(text, searchText))
    {
        // Searched on the bytes; the position found is counted back in characters.
        size_t size = text.GetSize();
        size_t at = FindBytes(text.GetText(), size, CharByteOffset(text, from), searchText.GetText(),
                              searchText.GetSize());
        info.result->SetInt(at >= size ? -1 : CharIndexAt(text, at));
        return;
    }
    CharView view(text);
    CharView search(searchText);
    uint32_t first = search.At(0);
    for (int64_t i = from; i < int64_t(view.Length()); ++i)
    {
        if (view.At(uint32_t(i)) != first)
            continue;
        bool ranOut;
        if (MatchAt(view, search, uint32_t(i), &ranOut))
        {
            info.result->SetInt(int32_t(i));
            return;
        }
        if (ranOut)
            break;
    }
    info.result->SetInt(-1);
}

void LastIndexOf(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    if (info.argCount == 0)
    {
        info.result->SetInt(-1);
        return;
    }
    VASAtom searchText = ArgText(info, 0);
    if (searchText.IsEmpty())
    {
        info.result->SetInt(int32_t(text.GetLength()));
        return;
    }
    int64_t from = HasArg(info, 1) ? Position(info, 1) : 0x7FFFFFF;
    if (from < 0)
    {
        info.result->SetInt(-1);
        return;
    }
    if (SearchesOnBytes(text, searchText))
    {
        // Searched backwards on the bytes from the last start the position allows.
        const char* bytes = text.GetText();
        size_t size = text.GetSize();
        const char* wanted = searchText.GetText();
        size_t wantedSize = searchText.GetSize();
        size_t limit = CharByteOffset(text, from);
        if (wantedSize > size)
        {
            info.result->SetInt(-1);
            return;
        }
        size_t at = limit < size - wantedSize ? limit : size - wantedSize;
        for (;; --at)
        {
            if (bytes[at] == wanted[0] && std::memcmp(bytes + at, wanted, wantedSize) == 0)
            {
                info.result->SetInt(CharIndexAt(text, at));
                return;
            }
            if (at == 0)
                break;
        }
        info.result->SetInt(-1);
        return;
    }
    CharView view(text);
    CharView search(searchText);
    uint32_t first = search.At(0);
    int32_t last = -1;
    for (int64_t i = 0; i < int64_t(view.Length()) && i <= from; ++i)
    {
        if (view.At(uint32_t(i)) != first)
            continue;
        bool ranOut;
        if (MatchAt(view, search, uint32_t(i), &ranOut))
            last = int32_t(i);
        else if (ranOut)
            break;
    }
    info.result->SetInt(last);
}

void Slice(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    int64_t length = text.GetLength();
    int64_t start = info.argCount > 0 ? Position(info, 0) : 0;
    if (start < 0)
        start += length;
    int64_t end = length;
    if (HasArg(info, 1))
    {
        end = Position(info, 1);
        if (end < 0)
            end += length;
    }
    if (end < start)
        SetResult(info, VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode()));
    else
        SetResult(info, VAS_ExtractString(text, start, end - start));
}

void Substr(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    int64_t length = text.GetLength();
    int64_t start = info.argCount > 0 ? Position(info, 0) : 0;
    if (start < 0)
        start += length;
    int64_t count = -1;
    if (HasArg(info, 1))
    {
        count = Position(info, 1);
        if (count < 0)
        {
            SetResult(info, VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode()));
            return;
        }
    }
    SetResult(info, VAS_ExtractString(text, start, count));
}

void Substring(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    int64_t length = text.GetLength();
    int64_t start = info.argCount > 0 ? Position(info, 0) : 0;
    if (!HasArg(info, 1))
    {
        SetResult(info, VAS_ExtractString(text, start < 0 ? 0 : start, -1));
        return;
    }
    int64_t end = Position(info, 1);
    if (end < start)
    {
        if (start >= length)
        {
            SetResult(info, VASAtom(info.ctx.GetRuntime()->GetAtomTable()->GetEmptyNode()));
            return;
        }
        int64_t swapped = start;
        start = end;
        end = swapped;
    }
    if (start < 0)
        start = 0;
    SetResult(info, VAS_ExtractString(text, start, end - start));
}

void Split(const VASCallInfo& info)
{
    VASAtom text;
    if (!ThisString(info, &text))
        return;
    VASAtom separator;
    if (info.argCount > 0)
        separator = info.Arg(0).ToAtom(info.ctx);
    int32_t limit = HasArg(info, 1) ? info.Arg(1).ToInt32(info.ctx) : 0x3FFFFFFF;
    VASArrayInstance* array = VAS_SplitString(info.ctx, text, info.argCount > 0 ? &separator : nullptr, limit);
    if (!array)
        return;
    info.result->SetObject(array);
    array->ReleaseChecked();
}

// A member of the SDK extensions: undefined, without a this-check, unless _global
// switched them on. Texts compare by the collation the LOCALE sort uses.
void LocaleCompare(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    if (!runtime || runtime->GetExtensionState() != 1)
        return;
    VASAtom text;
    if (!ThisString(info, &text) || info.argCount == 0)
        return;
    bool ignoreCase = info.argCount > 1 && info.Arg(1).ToBoolean(info.ctx);
    info.result->SetNumber(VAS_CollateText(text, ArgText(info, 0), ignoreCase));
}

void ToLowerCase(const VASCallInfo& info)
{
    VASAtom text;
    if (ThisString(info, &text))
        SetResult(info, text.GetLowercase());
}

void ToUpperCase(const VASCallInfo& info)
{
    VASAtom text;
    if (ThisString(info, &text))
        SetResult(info, text.ToUpperCase());
}

void ToStringNative(const VASCallInfo& info)
{
    VASAtom text;
    if (ThisString(info, &text))
        SetResult(info, text);
}

VASArrayInstance* NewResultArray(VASRunContext& ctx)
{
    if (VASArrayInstance* array = VAS_NewArrayThroughConstructor(ctx))
        return array;
    return VASArrayInstance::Create(ctx);
}

bool PushText(VASArrayInstance* array, const VASAtom& text)
{
    return array->PushBack(VASVariant(text));
}
}  // namespace

const VASMethodEntry kVASStringPrototypeMethods[] = {
    {"charAt", CharAt},
    {"charCodeAt", CharCodeAt},
    {"concat", Concat},
    {"indexOf", IndexOf},
    {"lastIndexOf", LastIndexOf},
    {"localeCompare", LocaleCompare},
    {"slice", Slice},
    {"split", Split},
    {"substr", Substr},
    {"substring", Substring},
    {"toLowerCase", ToLowerCase},
    {"toUpperCase", ToUpperCase},
    {"toString", ToStringNative},
    {"valueOf", ToStringNative},
    {nullptr, nullptr},
};

VASArrayInstance* VAS_SplitString(VASRunContext& ctx, const VASAtom& text, const VASAtom* separator, int32_t limit)
{
    VASArrayInstance* array = NewResultArray(ctx);
    if (!array)
        return nullptr;
    if (!separator)
    {
        PushText(array, text);
        return array;
    }
    // Each piece counts as work; a cut out of time ends with the pieces it has.
    VASNativeWork work(ctx);
    const char* cut = separator->GetText();
    size_t cutSize = separator->GetSize();
    if (cutSize > 0 && limit > 0 &&
        (IsPlainAscii(cut, cutSize) || (IsCanonicalUtf8(cut, cutSize) && IsCanonicalUtf8(text.GetText(), text.GetSize()))))
    {
        // Cut on the bytes: the pieces are the same texts the character walk gives.
        const char* bytes = text.GetText();
        size_t size = text.GetSize();
        // Counted first, so the array is sized once instead of growing as it fills.
        uint64_t found = 0;
        if (cutSize == 1)
        {
            for (size_t i = 0; i < size; ++i)
                found += bytes[i] == cut[0];
        }
        else
        {
            for (size_t at = FindBytes(bytes, size, 0, cut, cutSize); at < size && found < uint64_t(limit);
                 at = FindBytes(bytes, size, at + cutSize, cut, cutSize))
                ++found;
        }
        array->Elements().Reserve(uint32_t(found + 1 < uint64_t(limit) ? found + 1 : uint64_t(limit)));
        PieceInterner pieceTable(ctx.GetRuntime()->GetAtomTable());
        size_t pieceStart = 0;
        int32_t pieces = 0;
        while (pieces < limit)
        {
            size_t at;
            if (cutSize == 1)
            {
                const void* hit = std::memchr(bytes + pieceStart, cut[0], size - pieceStart);
                at = hit ? size_t(static_cast<const char*>(hit) - bytes) : size;
            }
            else
            {
                at = FindBytes(bytes, size, pieceStart, cut, cutSize);
            }
            if (at >= size)
                break;
            if (!PushText(array, VASAtom(pieceTable.Intern(bytes + pieceStart, at - pieceStart))))
                return array;
            ++pieces;
            if (work.Add(1 + (at + cutSize - pieceStart) / VASNativeWork::kBytesPerUnit))
                return array;
            pieceStart = at + cutSize;
        }
        if (pieces < limit)
            PushText(array, VASAtom(pieceTable.Intern(bytes + pieceStart, size - pieceStart)));
        return array;
    }
    CharView view(text);
    if (separator->IsEmpty())
    {
        for (uint32_t i = 0; i < view.Length(); ++i)
            if (!PushText(array, view.Piece(text, i, i + 1)) || work.Add(1))
                break;
        return array;
    }
    if (limit <= 0)
        return array;
    CharView search(*separator);
    // A match attempt may compare the whole separator.
    const uint64_t attemptWork = 1 + search.Length() / VASNativeWork::kBytesPerUnit;
    uint32_t pieceStart = 0;
    int32_t pieces = 0;
    bool ranOut = false;
    for (uint32_t i = 0; i < view.Length() && pieces < limit;)
    {
        if (work.Add(attemptWork))
            return array;
        if (!MatchAt(view, search, i, &ranOut))
        {
            if (ranOut)
                break;
            ++i;
            continue;
        }
        if (!PushText(array, view.Piece(text, pieceStart, i)))
            return array;
        ++pieces;
        i += search.Length();
        pieceStart = i;
    }
    if (pieces < limit)
        PushText(array, view.Piece(text, pieceStart, view.Length()));
    return array;
}
