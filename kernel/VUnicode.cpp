/*
 * Classifies characters as space, lower or upper case and maps case one character to one, for
 * values up to 0xFFFF; anything above belongs to no set and maps to itself. Run lists become
 * sorted key and value tables, and the keys of those tables become bit sets, so a set and its
 * table cannot disagree. A case mapping tests the bit set first, and only a member goes on to the
 * binary search of the pairs. The data is constant, so the functions share no mutable state and
 * need no setup call.
 */
#include "kernel/VUnicode.h"

#include "kernel/VUTF8.h"

namespace
{
// The case tables are written as runs, the way they read in the Unicode data (a block
// of letters that all shift by the same amount, or alternating capital/small pairs);
// the pair tables and the bit sets are expanded from them at compile time, so the
// runs are the only copy of the data.
struct CaseRun
{
    // Both ends of the run are included.
    uint16_t first;
    uint16_t last;
    uint16_t step;
    // Added to a character of the run to give its partner: 0x00FF with 121 gives 0x0178.
    int16_t delta;
};

// Runs must ascend without overlapping, since expansion keeps their order and the search needs
// sorted keys. The mapping cannot always be undone: 0x03C2 (-31) and 0x03C3 (-32) both give
// 0x03A3, which maps back to 0x03C3 only.
constexpr CaseRun kToUpperRuns[] = {
    {0x0061, 0x007A, 1, -32},  {0x00E0, 0x00F6, 1, -32},  {0x00F8, 0x00FE, 1, -32},  {0x00FF, 0x00FF, 1, 121},
    {0x0101, 0x012F, 2, -1},   {0x0133, 0x0137, 2, -1},   {0x013A, 0x0148, 2, -1},   {0x014B, 0x0177, 2, -1},
    {0x017A, 0x017E, 2, -1},   {0x0183, 0x0185, 2, -1},   {0x0188, 0x0188, 1, -1},   {0x018C, 0x018C, 1, -1},
    {0x0192, 0x0192, 1, -1},   {0x0199, 0x0199, 1, -1},   {0x01A1, 0x01A5, 2, -1},   {0x01A8, 0x01A8, 1, -1},
    {0x01AD, 0x01AD, 1, -1},   {0x01B0, 0x01B0, 1, -1},   {0x01B4, 0x01B6, 2, -1},   {0x01B9, 0x01B9, 1, -1},
    {0x01BD, 0x01BD, 1, -1},   {0x01C6, 0x01C6, 1, -2},   {0x01C9, 0x01C9, 1, -2},   {0x01CC, 0x01CC, 1, -2},
    {0x01CE, 0x01DC, 2, -1},   {0x01DD, 0x01DD, 1, -79},  {0x01DF, 0x01EF, 2, -1},   {0x01F3, 0x01F3, 1, -2},
    {0x01F5, 0x01F5, 1, -1},   {0x01FB, 0x0217, 2, -1},   {0x0253, 0x0253, 1, -210}, {0x0254, 0x0254, 1, -206},
    {0x0256, 0x0257, 1, -205}, {0x0259, 0x0259, 1, -202}, {0x025B, 0x025B, 1, -203}, {0x0260, 0x0260, 1, -205},
    {0x0263, 0x0263, 1, -207}, {0x0268, 0x0268, 1, -209}, {0x0269, 0x0269, 1, -211}, {0x026F, 0x026F, 1, -211},
    {0x0272, 0x0272, 1, -213}, {0x0275, 0x0275, 1, -214}, {0x0283, 0x0283, 1, -218}, {0x0288, 0x0288, 1, -218},
    {0x028A, 0x028B, 1, -217}, {0x0292, 0x0292, 1, -219}, {0x03AC, 0x03AC, 1, -38},  {0x03AD, 0x03AF, 1, -37},
    {0x03B1, 0x03C1, 1, -32},  {0x03C2, 0x03C2, 1, -31},  {0x03C3, 0x03CB, 1, -32},  {0x03CC, 0x03CC, 1, -64},
    {0x03CD, 0x03CE, 1, -63},  {0x03E3, 0x03EF, 2, -1},   {0x0430, 0x044F, 1, -32},  {0x0451, 0x045C, 1, -80},
    {0x045E, 0x045F, 1, -80},  {0x0461, 0x0481, 2, -1},   {0x0491, 0x04BF, 2, -1},   {0x04C2, 0x04C4, 2, -1},
    {0x04C8, 0x04C8, 1, -1},   {0x04CC, 0x04CC, 1, -1},   {0x04D1, 0x04EB, 2, -1},   {0x04EF, 0x04F5, 2, -1},
    {0x04F9, 0x04F9, 1, -1},   {0x0561, 0x0586, 1, -48},  {0x1E01, 0x1E95, 2, -1},   {0x1EA1, 0x1EF9, 2, -1},
    {0x1F00, 0x1F07, 1, 8},    {0x1F10, 0x1F15, 1, 8},    {0x1F20, 0x1F27, 1, 8},    {0x1F30, 0x1F37, 1, 8},
    {0x1F40, 0x1F45, 1, 8},    {0x1F51, 0x1F57, 2, 8},    {0x1F60, 0x1F67, 1, 8},    {0x1F70, 0x1F71, 1, 74},
    {0x1F72, 0x1F75, 1, 86},   {0x1F76, 0x1F77, 1, 100},  {0x1F78, 0x1F79, 1, 128},  {0x1F7A, 0x1F7B, 1, 112},
    {0x1F7C, 0x1F7D, 1, 126},  {0x1FB0, 0x1FB1, 1, 8},    {0x1FD0, 0x1FD1, 1, 8},    {0x1FE0, 0x1FE1, 1, 8},
    {0x1FE5, 0x1FE5, 1, 7},    {0x2170, 0x217F, 1, -16},  {0x24D0, 0x24E9, 1, -26},  {0xFF41, 0xFF5A, 1, -32},
};

// Not an exact mirror of the list above, so the two have to be edited separately. 0x10A0 to 0x10C5
// have lower forms that do not map back up, and 0x01C5, between the pair 0x01C4 and 0x01C6, is in
// neither list.
constexpr CaseRun kToLowerRuns[] = {
    {0x0041, 0x005A, 1, 32},   {0x00C0, 0x00D6, 1, 32},   {0x00D8, 0x00DE, 1, 32},   {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},    {0x0139, 0x0147, 2, 1},    {0x014A, 0x0176, 2, 1},    {0x0178, 0x0178, 1, -121},
    {0x0179, 0x017D, 2, 1},    {0x0181, 0x0181, 1, 210},  {0x0182, 0x0184, 2, 1},    {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1},    {0x0189, 0x018A, 1, 205},  {0x018B, 0x018B, 1, 1},    {0x018E, 0x018E, 1, 79},
    {0x018F, 0x018F, 1, 202},  {0x0190, 0x0190, 1, 203},  {0x0191, 0x0191, 1, 1},    {0x0193, 0x0193, 1, 205},
    {0x0194, 0x0194, 1, 207},  {0x0196, 0x0196, 1, 211},  {0x0197, 0x0197, 1, 209},  {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211},  {0x019D, 0x019D, 1, 213},  {0x019F, 0x019F, 1, 214},  {0x01A0, 0x01A4, 2, 1},
    {0x01A7, 0x01A7, 1, 1},    {0x01A9, 0x01A9, 1, 218},  {0x01AC, 0x01AC, 1, 1},    {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1},    {0x01B1, 0x01B2, 1, 217},  {0x01B3, 0x01B5, 2, 1},    {0x01B7, 0x01B7, 1, 219},
    {0x01B8, 0x01B8, 1, 1},    {0x01BC, 0x01BC, 1, 1},    {0x01C4, 0x01C4, 1, 2},    {0x01C7, 0x01C7, 1, 2},
    {0x01CA, 0x01CA, 1, 2},    {0x01CD, 0x01DB, 2, 1},    {0x01DE, 0x01EE, 2, 1},    {0x01F1, 0x01F1, 1, 2},
    {0x01F4, 0x01F4, 1, 1},    {0x01FA, 0x0216, 2, 1},    {0x0386, 0x0386, 1, 38},   {0x0388, 0x038A, 1, 37},
    {0x038C, 0x038C, 1, 64},   {0x038E, 0x038F, 1, 63},   {0x0391, 0x03A1, 1, 32},   {0x03A3, 0x03AB, 1, 32},
    {0x03E2, 0x03EE, 2, 1},    {0x0401, 0x040C, 1, 80},   {0x040E, 0x040F, 1, 80},   {0x0410, 0x042F, 1, 32},
    {0x0460, 0x0480, 2, 1},    {0x0490, 0x04BE, 2, 1},    {0x04C1, 0x04C3, 2, 1},    {0x04C7, 0x04C7, 1, 1},
    {0x04CB, 0x04CB, 1, 1},    {0x04D0, 0x04EA, 2, 1},    {0x04EE, 0x04F4, 2, 1},    {0x04F8, 0x04F8, 1, 1},
    {0x0531, 0x0556, 1, 48},   {0x10A0, 0x10C5, 1, 48},   {0x1E00, 0x1E94, 2, 1},    {0x1EA0, 0x1EF8, 2, 1},
    {0x1F08, 0x1F0F, 1, -8},   {0x1F18, 0x1F1D, 1, -8},   {0x1F28, 0x1F2F, 1, -8},   {0x1F38, 0x1F3F, 1, -8},
    {0x1F48, 0x1F4D, 1, -8},   {0x1F59, 0x1F5F, 2, -8},   {0x1F68, 0x1F6F, 1, -8},   {0x1FB8, 0x1FB9, 1, -8},
    {0x1FBA, 0x1FBB, 1, -74},  {0x1FC8, 0x1FCB, 1, -86},  {0x1FD8, 0x1FD9, 1, -8},   {0x1FDA, 0x1FDB, 1, -100},
    {0x1FE8, 0x1FE9, 1, -8},   {0x1FEA, 0x1FEB, 1, -112}, {0x1FEC, 0x1FEC, 1, -7},   {0x1FF8, 0x1FF9, 1, -128},
    {0x1FFA, 0x1FFB, 1, -126}, {0x2160, 0x216F, 1, 16},   {0x24B6, 0x24CF, 1, 26},   {0xFF21, 0xFF3A, 1, 32},
};

// A character may be listed once only, because a duplicate would inflate the count of its page;
// the order does not matter.
constexpr uint16_t kSpaces[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x3000,
};

// Gives the table size before the table exists: 0x0101 to 0x012F in steps of 2 is 0x2E / 2 + 1 =
// 24 pairs.
template <size_t RunCount>
constexpr size_t CountPairs(const CaseRun (&runs)[RunCount])
{
    size_t n = 0;
    for (const CaseRun& run : runs)
        n += (run.last - run.first) / run.step + 1;
    return n;
}

// The struct is there because a constexpr function can return it, while it cannot return a bare
// array.
template <size_t N>
struct PairTable
{
    VUnicodePair pairs[N];
};

// N has to be the CountPairs result for the same runs. A smaller N fails to compile on the write
// past the end; a larger one leaves zero pairs at the tail, which the sort check rejects.
template <size_t N, size_t RunCount>
constexpr PairTable<N> ExpandRuns(const CaseRun (&runs)[RunCount])
{
    PairTable<N> table{};
    size_t n = 0;
    for (const CaseRun& run : runs)
    {
        // The 32-bit counter can step past 0xFFFF and end the loop, where 16 bits would wrap
        // round. The sum is signed because delta may be negative: 0x0061 - 32 is 0x0041.
        for (uint32_t c = run.first; c <= run.last; c += run.step)
            table.pairs[n++] = VUnicodePair{static_cast<uint16_t>(c), static_cast<uint16_t>(int32_t(c) + run.delta)};
    }
    return table;
}

// Equal neighbours fail too: the binary search needs the order, and the page counts need distinct
// keys.
template <size_t N>
constexpr bool IsStrictlySorted(const PairTable<N>& table)
{
    for (size_t i = 1; i < N; ++i)
    {
        if (table.pairs[i - 1].key >= table.pairs[i].key)
            return false;
    }
    return true;
}

constexpr size_t kToUpperCount = CountPairs(kToUpperRuns);
constexpr size_t kToLowerCount = CountPairs(kToLowerRuns);
// A run edit that changes how many characters are covered stops the build here until the number is
// changed as well. A wrong delta passes unnoticed.
static_assert(kToUpperCount == 636, "to-upper table must hold 636 pairs");
static_assert(kToLowerCount == 673, "to-lower table must hold 673 pairs");

constexpr PairTable<kToUpperCount> kToUpper = ExpandRuns<kToUpperCount>(kToUpperRuns);
constexpr PairTable<kToLowerCount> kToLower = ExpandRuns<kToLowerCount>(kToLowerRuns);
static_assert(IsStrictlySorted(kToUpper), "to-upper table must be sorted");
static_assert(IsStrictlySorted(kToLower), "to-lower table must be sorted");

// Two-level bit table. index[high byte]: 0 no member on the page, 1 every character of
// the page is a member, k >= 2 the page's bits are in pages[k - 2] (16 words of 16 bits,
// word by bits 4-7 of the character, bit by bits 0-3).
template <size_t PageCount>
struct BitTable
{
    uint8_t index[256];
    // The size is at least 1 because C++ has no zero-length arrays; a set without mixed pages
    // never reads the spare page.
    uint16_t pages[PageCount == 0 ? 1 : PageCount][16];

    // In the space set 0x2029 finds index[0x20] = 4, so it reads pages[2], word 2, bit 9.
    bool Contains(uint32_t c) const
    {
        // Larger values would index past the 256 entries below.
        if (c > 0xFFFF)
            return false;
        const unsigned page = index[c >> 8];
        if (page < 2)
            return page == 1;
        return (pages[page - 2][(c >> 4) & 0xF] >> (c & 0xF)) & 1;
    }
};

// The keys of a set, one array of sorted, distinct characters.
template <size_t N>
struct KeyList
{
    uint16_t keys[N];
};

template <size_t N>
constexpr KeyList<N> KeysOf(const PairTable<N>& table)
{
    KeyList<N> list{};
    for (size_t i = 0; i < N; ++i)
        list.keys[i] = table.pairs[i].key;
    return list;
}

template <size_t N>
constexpr KeyList<N> KeysOf(const uint16_t (&keys)[N])
{
    KeyList<N> list{};
    for (size_t i = 0; i < N; ++i)
        list.keys[i] = keys[i];
    return list;
}

template <size_t N>
struct PageCounts
{
    // Needs more than 8 bits, since a full page counts 256.
    uint16_t perPage[256];
};

template <size_t N>
constexpr PageCounts<N> CountPerPage(const KeyList<N>& list)
{
    PageCounts<N> counts{};
    for (size_t i = 0; i < N; ++i)
        ++counts.perPage[list.keys[i] >> 8];
    return counts;
}

// Only partly filled pages need stored bits. The spaces lie on pages 0x00, 0x16, 0x20 and 0x30,
// none of them full, which makes four.
template <size_t N>
constexpr size_t CountMixedPages(const KeyList<N>& list)
{
    const PageCounts<N> counts = CountPerPage(list);
    size_t mixed = 0;
    for (unsigned h = 0; h < 256; ++h)
    {
        if (counts.perPage[h] != 0 && counts.perPage[h] != 256)
            ++mixed;
    }
    return mixed;
}

// PageCount must come from CountMixedPages on the same list, so that each index handed out has a
// page behind it.
template <size_t PageCount, size_t N>
constexpr BitTable<PageCount> BuildBitTable(const KeyList<N>& list)
{
    const PageCounts<N> counts = CountPerPage(list);
    BitTable<PageCount> table{};
    // 0 and 1 are taken as the marks for empty and full pages.
    unsigned next = 2;
    for (unsigned h = 0; h < 256; ++h)
    {
        if (counts.perPage[h] == 0)
            table.index[h] = 0;
        else if (counts.perPage[h] == 256)
            table.index[h] = 1;
        else
            table.index[h] = static_cast<uint8_t>(next++);
    }
    // Runs after the index is complete, because each key looks up its page there. Keys on full
    // pages set no bit.
    for (size_t i = 0; i < N; ++i)
    {
        const uint16_t c = list.keys[i];
        const unsigned page = table.index[c >> 8];
        if (page >= 2)
            table.pages[page - 2][(c >> 4) & 0xF] |= static_cast<uint16_t>(1u << (c & 0xF));
    }
    return table;
}

// The sets are crossed on purpose: a character counts as lower case when it has an upper form, and
// as upper case when it has a lower form.
constexpr KeyList<kToUpperCount> kLowerKeys = KeysOf(kToUpper);
constexpr KeyList<kToLowerCount> kUpperKeys = KeysOf(kToLower);
constexpr KeyList<sizeof(kSpaces) / sizeof(kSpaces[0])> kSpaceKeys = KeysOf(kSpaces);

constexpr size_t kLowerPages = CountMixedPages(kLowerKeys);
constexpr size_t kUpperPages = CountMixedPages(kUpperKeys);
constexpr size_t kSpacePages = CountMixedPages(kSpaceKeys);
// Indexes run from 2 to the page count + 1, so 254 mixed pages would just fit.
static_assert(kLowerPages + 2 <= 256 && kUpperPages + 2 <= 256 && kSpacePages + 2 <= 256, "page index is one byte");

constexpr BitTable<kLowerPages> kLowerSet = BuildBitTable<kLowerPages>(kLowerKeys);
constexpr BitTable<kUpperPages> kUpperSet = BuildBitTable<kUpperPages>(kUpperKeys);
constexpr BitTable<kSpacePages> kSpaceSet = BuildBitTable<kSpacePages>(kSpaceKeys);

// inSet must be the answer of the set built from this table's keys; it spares other characters the
// search.
template <size_t N>
uint32_t MapCase(uint32_t c, bool inSet, const PairTable<N>& table)
{
    if (!inSet)
        return c;
    // Loses nothing, as a member of a set is at most 0xFFFF.
    const uint16_t key = static_cast<uint16_t>(c);
    const size_t at = VUnicode::LowerBound(table.pairs, 0, N, key, VUnicode::PairLess);
    // LowerBound gives N when every key is smaller, so the bound is tested before the entry is
    // read.
    if (at < N && table.pairs[at].key == key)
        return table.pairs[at].value;
    return c;
}
}

namespace VUnicode
{
bool IsSpace(uint32_t c)
{
    return kSpaceSet.Contains(c);
}

// True only for characters with a to-upper pair, so 0x00DF, which has none, is not lower case
// here.
bool IsLower(uint32_t c)
{
    return kLowerSet.Contains(c);
}

bool IsUpper(uint32_t c)
{
    return kUpperSet.Contains(c);
}

// A negative length means the text ends at its zero character. Null or empty text counts as all
// space.
bool IsAllSpace(const char* bytes, ptrdiff_t byteLength)
{
    if (!bytes || byteLength == 0)
        return true;
    const char* cursor = bytes;
    if (byteLength < 0)
    {
        for (uint32_t c = VUTF8::NextChar(&cursor); c != 0; c = VUTF8::NextChar(&cursor))
        {
            if (!IsSpace(c))
                return false;
        }
        return true;
    }
    const char* const end = bytes + byteLength;
    while (cursor < end)
    {
        const uint32_t c = VUTF8::NextChar(&cursor);
        // Within an explicit length a zero character is content, not an end, and makes the text
        // non-blank.
        if (c == 0 || !IsSpace(c))
            return false;
    }
    return true;
}

uint32_t ToUpper(uint32_t c)
{
    return MapCase(c, kLowerSet.Contains(c), kToUpper);
}

uint32_t ToLower(uint32_t c)
{
    return MapCase(c, kUpperSet.Contains(c), kToLower);
}

bool PairLess(const VUnicodePair& entry, uint16_t key)
{
    return entry.key < key;
}

// Searches the half-open range from first to end, which must be sorted to suit less, with first
// not above end or the count would wrap. Returns the first entry not less than key, or end if
// there is none, so the caller has to check for an exact match.
size_t LowerBound(const VUnicodePair* table, size_t first, size_t end, uint16_t key, PairCompare less)
{
    size_t count = end - first;
    while (count > 0)
    {
        const size_t half = count / 2;
        const size_t middle = first + half;
        if (less(table[middle], key))
        {
            first = middle + 1;
            // The middle entry is ruled out along with the half before it. With 5 entries and the
            // answer at 3, middle 2 is less, leaving first = 3 and count = 2; middles 4 and 3 are
            // not less, so the count falls to 1, then 0.
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    return first;
}

// The pairs are sorted by key and have static lifetime, so the caller must not free them. count is
// written unconditionally and must not be null.
const VUnicodePair* GetToUpperTable(size_t* count)
{
    *count = kToUpperCount;
    return kToUpper.pairs;
}

const VUnicodePair* GetToLowerTable(size_t* count)
{
    *count = kToLowerCount;
    return kToLower.pairs;
}
}
