/*
 * Tells which class a character belongs to and maps it to its other case, for the characters up to
 * U+FFFF; those above are in no class and map to themselves. The tables are made at compile time
 * from the short lists written here: case runs expand to sorted pairs, and keys or ranges become
 * two-level bit tables. Sizes are counted first, because they are template arguments of the tables
 * that a second step fills. At run time a class test takes at most two array lookups, and a case
 * mapping is a class test followed by a binary search. The table objects at the end refer to the
 * same data.
 */
#include "kernel/text/VUnicode.h"

#include "kernel/text/VUTF8.h"

namespace
{
// The case tables are written as runs, the way they read in the Unicode data (a block
// of letters that all shift by the same amount, or alternating capital/small pairs);
// the pair tables and the bit sets are expanded from them at compile time, so the
// runs are the only copy of the data.
struct CaseRun
{
    // Both ends belong to the run, and `delta` is added to a character to get its counterpart. A
    // step of 2 takes every other character: {0x0101, 0x012F, 2, -1} maps 0x0101 to 0x0100, 0x0103
    // to 0x0102 and so on up to 0x012F to 0x012E. The step must not be 0, since CountPairs divides
    // by it.
    uint16_t first;
    uint16_t last;
    uint16_t step;
    int16_t delta;
};

// Small letter to capital. The runs must stay in ascending order without overlap, because the
// expanded pairs are searched by halving. A letter that breaks the pattern of its neighbours gets
// a run of its own: 0x00FF goes up by 121 to 0x0178, while the letters before it go down by 32.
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

// Capital to small letter, under the same rules of order. This is not the other table turned
// round: 0x10A0 to 0x10C5 have small forms here, but those forms have no entry in kToUpperRuns. An
// edit to one table therefore has to be weighed for the other by hand.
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

// List a character once: CountPerPage counts entries, so a duplicate would be counted twice. These
// 24 characters fall on the four pages 00, 16, 20 and 30, and that is how many pages of bits their
// table holds.
constexpr uint16_t kSpaces[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x3000,
};

// Adds up the length of each run, so that the pair table can be given its exact size. {0x0101,
// 0x012F, 2, -1} counts 46 / 2 + 1 = 24 pairs.
template <size_t RunCount>
constexpr size_t CountPairs(const CaseRun (&runs)[RunCount])
{
    size_t n = 0;
    for (const CaseRun& run : runs)
        n += (run.last - run.first) / run.step + 1;
    return n;
}

// A function cannot return a plain array, so the array travels in a struct; KeyList and RangeList
// exist for the same reason.
template <size_t N>
struct PairTable
{
    VUnicodePair pairs[N];
};

// N must be CountPairs of the same runs. With a smaller N the writes would pass the end of the
// array, which stops a compile-time evaluation; with a larger one zero pairs would be left at the
// end and break the order.
template <size_t N, size_t RunCount>
constexpr PairTable<N> ExpandRuns(const CaseRun (&runs)[RunCount])
{
    PairTable<N> table{};
    size_t n = 0;
    for (const CaseRun& run : runs)
    {
        // The counter is wider than the 16-bit characters, so a run that ended at 0xFFFF would
        // still end the loop instead of wrapping to 0. The sum is formed as a signed 32-bit value
        // because delta may be negative.
        for (uint32_t c = run.first; c <= run.last; c += run.step)
            table.pairs[n++] = VUnicodePair{static_cast<uint16_t>(c), static_cast<uint16_t>(int32_t(c) + run.delta)};
    }
    return table;
}

// Equal neighbours fail too, so a key has one pair and the search has one possible answer.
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
// These totals guard the hand-written runs: a character added or lost by an edit stops the build
// until the number is changed as well.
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
    // An array of length 0 is not allowed, so a set without mixed pages still gets one page, which
    // its index does not refer to.
    uint16_t pages[PageCount == 0 ? 1 : PageCount][16];

    bool Contains(uint32_t c) const
    {
        // This has to come before the lookup, since c >> 8 would otherwise pass the 256 entries of
        // the index.
        if (c > 0xFFFF)
            return false;
        const unsigned page = index[c >> 8];
        // Values 0 and 1 have no stored page, and page - 2 would wrap around for them.
        if (page < 2)
            return page == 1;
        // For U+2028 the index entry of page 20 picks the page, then word 2 and bit 8 hold the
        // answer.
        return (pages[page - 2][(c >> 4) & 0xF] >> (c & 0xF)) & 1;
    }
};

// The keys of a set, one array of sorted, distinct characters.
template <size_t N>
struct KeyList
{
    uint16_t keys[N];
};

// Takes the keys of a mapping and drops the values, so that the class test and the mapping are
// built from the same entries.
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

// The counts are 16 bits wide because a full page has 256 members, one more than a byte can hold.
template <size_t N>
struct PageCounts
{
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

// Counts the pages that need stored bits. Empty and full pages are told by their index value
// alone, so they take no room in `pages`. The result is the PageCount that BuildBitTable must be
// given for the same list.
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

// Works in two passes: the first gives each page its index value and numbers the mixed ones from 2
// upward in page order, the second sets one bit for each key on a mixed page. For the spaces,
// index[0x00] becomes 2, index[0x16] 3, index[0x20] 4 and index[0x30] 5.
template <size_t PageCount, size_t N>
constexpr BitTable<PageCount> BuildBitTable(const KeyList<N>& list)
{
    const PageCounts<N> counts = CountPerPage(list);
    BitTable<PageCount> table{};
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
    for (size_t i = 0; i < N; ++i)
    {
        const uint16_t c = list.keys[i];
        const unsigned page = table.index[c >> 8];
        // Keys of a full page have no bits to set; the index value 1 already covers them.
        if (page >= 2)
            table.pages[page - 2][(c >> 4) & 0xF] |= static_cast<uint16_t>(1u << (c & 0xF));
    }
    return table;
}

// The names cross over on purpose: a character that has an entry in the to-upper table counts as
// lower, and one in the to-lower table as upper. MapCase relies on this, as it searches a table
// only for members of the matching set.
constexpr KeyList<kToUpperCount> kLowerKeys = KeysOf(kToUpper);
constexpr KeyList<kToLowerCount> kUpperKeys = KeysOf(kToLower);
constexpr KeyList<sizeof(kSpaces) / sizeof(kSpaces[0])> kSpaceKeys = KeysOf(kSpaces);

constexpr size_t kLowerPages = CountMixedPages(kLowerKeys);
constexpr size_t kUpperPages = CountMixedPages(kUpperKeys);
constexpr size_t kSpacePages = CountMixedPages(kSpaceKeys);
// Mixed pages are numbered from 2, so with k of them the highest number is k + 1, and that must
// fit the uint8_t index.
static_assert(kLowerPages + 2 <= 256 && kUpperPages + 2 <= 256 && kSpacePages + 2 <= 256, "page index is one byte");

constexpr BitTable<kLowerPages> kLowerSet = BuildBitTable<kLowerPages>(kLowerKeys);
constexpr BitTable<kUpperPages> kUpperSet = BuildBitTable<kUpperPages>(kUpperKeys);
constexpr BitTable<kSpacePages> kSpaceSet = BuildBitTable<kSpacePages>(kSpaceKeys);

// Letters (general categories Lu, Ll, Lt, Lm and Lo) and decimal digits (Nd) of the
// Basic Multilingual Plane as the Unicode 14.0 character database lists them, written as
// ranges of characters; the bit tables are built from them at compile time.
struct VUnicodeRange
{
    // Both ends belong to the range; a single character has the same value twice.
    uint16_t first;
    uint16_t last;
};

// Ranges may run across many pages: 0x4E00 to 0xA48C fills the pages 4E to A3 and ends inside page
// A4. The surrogates D800 to DFFF are in no range, so a lone half of a pair is not a letter. Keep
// the list ascending and free of overlap; the assertion after the lists checks it.
constexpr VUnicodeRange kLetterRanges[] = {
    {0x0041, 0x005A}, {0x0061, 0x007A}, {0x00AA, 0x00AA}, {0x00B5, 0x00B5}, {0x00BA, 0x00BA}, {0x00C0, 0x00D6},
    {0x00D8, 0x00F6}, {0x00F8, 0x02C1}, {0x02C6, 0x02D1}, {0x02E0, 0x02E4}, {0x02EC, 0x02EC}, {0x02EE, 0x02EE},
    {0x0370, 0x0374}, {0x0376, 0x0377}, {0x037A, 0x037D}, {0x037F, 0x037F}, {0x0386, 0x0386}, {0x0388, 0x038A},
    {0x038C, 0x038C}, {0x038E, 0x03A1}, {0x03A3, 0x03F5}, {0x03F7, 0x0481}, {0x048A, 0x052F}, {0x0531, 0x0556},
    {0x0559, 0x0559}, {0x0560, 0x0588}, {0x05D0, 0x05EA}, {0x05EF, 0x05F2}, {0x0620, 0x064A}, {0x066E, 0x066F},
    {0x0671, 0x06D3}, {0x06D5, 0x06D5}, {0x06E5, 0x06E6}, {0x06EE, 0x06EF}, {0x06FA, 0x06FC}, {0x06FF, 0x06FF},
    {0x0710, 0x0710}, {0x0712, 0x072F}, {0x074D, 0x07A5}, {0x07B1, 0x07B1}, {0x07CA, 0x07EA}, {0x07F4, 0x07F5},
    {0x07FA, 0x07FA}, {0x0800, 0x0815}, {0x081A, 0x081A}, {0x0824, 0x0824}, {0x0828, 0x0828}, {0x0840, 0x0858},
    {0x0860, 0x086A}, {0x0870, 0x0887}, {0x0889, 0x088E}, {0x08A0, 0x08C9}, {0x0904, 0x0939}, {0x093D, 0x093D},
    {0x0950, 0x0950}, {0x0958, 0x0961}, {0x0971, 0x0980}, {0x0985, 0x098C}, {0x098F, 0x0990}, {0x0993, 0x09A8},
    {0x09AA, 0x09B0}, {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09BD, 0x09BD}, {0x09CE, 0x09CE}, {0x09DC, 0x09DD},
    {0x09DF, 0x09E1}, {0x09F0, 0x09F1}, {0x09FC, 0x09FC}, {0x0A05, 0x0A0A}, {0x0A0F, 0x0A10}, {0x0A13, 0x0A28},
    {0x0A2A, 0x0A30}, {0x0A32, 0x0A33}, {0x0A35, 0x0A36}, {0x0A38, 0x0A39}, {0x0A59, 0x0A5C}, {0x0A5E, 0x0A5E},
    {0x0A72, 0x0A74}, {0x0A85, 0x0A8D}, {0x0A8F, 0x0A91}, {0x0A93, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3},
    {0x0AB5, 0x0AB9}, {0x0ABD, 0x0ABD}, {0x0AD0, 0x0AD0}, {0x0AE0, 0x0AE1}, {0x0AF9, 0x0AF9}, {0x0B05, 0x0B0C},
    {0x0B0F, 0x0B10}, {0x0B13, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B3D, 0x0B3D},
    {0x0B5C, 0x0B5D}, {0x0B5F, 0x0B61}, {0x0B71, 0x0B71}, {0x0B83, 0x0B83}, {0x0B85, 0x0B8A}, {0x0B8E, 0x0B90},
    {0x0B92, 0x0B95}, {0x0B99, 0x0B9A}, {0x0B9C, 0x0B9C}, {0x0B9E, 0x0B9F}, {0x0BA3, 0x0BA4}, {0x0BA8, 0x0BAA},
    {0x0BAE, 0x0BB9}, {0x0BD0, 0x0BD0}, {0x0C05, 0x0C0C}, {0x0C0E, 0x0C10}, {0x0C12, 0x0C28}, {0x0C2A, 0x0C39},
    {0x0C3D, 0x0C3D}, {0x0C58, 0x0C5A}, {0x0C5D, 0x0C5D}, {0x0C60, 0x0C61}, {0x0C80, 0x0C80}, {0x0C85, 0x0C8C},
    {0x0C8E, 0x0C90}, {0x0C92, 0x0CA8}, {0x0CAA, 0x0CB3}, {0x0CB5, 0x0CB9}, {0x0CBD, 0x0CBD}, {0x0CDD, 0x0CDE},
    {0x0CE0, 0x0CE1}, {0x0CF1, 0x0CF2}, {0x0D04, 0x0D0C}, {0x0D0E, 0x0D10}, {0x0D12, 0x0D3A}, {0x0D3D, 0x0D3D},
    {0x0D4E, 0x0D4E}, {0x0D54, 0x0D56}, {0x0D5F, 0x0D61}, {0x0D7A, 0x0D7F}, {0x0D85, 0x0D96}, {0x0D9A, 0x0DB1},
    {0x0DB3, 0x0DBB}, {0x0DBD, 0x0DBD}, {0x0DC0, 0x0DC6}, {0x0E01, 0x0E30}, {0x0E32, 0x0E33}, {0x0E40, 0x0E46},
    {0x0E81, 0x0E82}, {0x0E84, 0x0E84}, {0x0E86, 0x0E8A}, {0x0E8C, 0x0EA3}, {0x0EA5, 0x0EA5}, {0x0EA7, 0x0EB0},
    {0x0EB2, 0x0EB3}, {0x0EBD, 0x0EBD}, {0x0EC0, 0x0EC4}, {0x0EC6, 0x0EC6}, {0x0EDC, 0x0EDF}, {0x0F00, 0x0F00},
    {0x0F40, 0x0F47}, {0x0F49, 0x0F6C}, {0x0F88, 0x0F8C}, {0x1000, 0x102A}, {0x103F, 0x103F}, {0x1050, 0x1055},
    {0x105A, 0x105D}, {0x1061, 0x1061}, {0x1065, 0x1066}, {0x106E, 0x1070}, {0x1075, 0x1081}, {0x108E, 0x108E},
    {0x10A0, 0x10C5}, {0x10C7, 0x10C7}, {0x10CD, 0x10CD}, {0x10D0, 0x10FA}, {0x10FC, 0x1248}, {0x124A, 0x124D},
    {0x1250, 0x1256}, {0x1258, 0x1258}, {0x125A, 0x125D}, {0x1260, 0x1288}, {0x128A, 0x128D}, {0x1290, 0x12B0},
    {0x12B2, 0x12B5}, {0x12B8, 0x12BE}, {0x12C0, 0x12C0}, {0x12C2, 0x12C5}, {0x12C8, 0x12D6}, {0x12D8, 0x1310},
    {0x1312, 0x1315}, {0x1318, 0x135A}, {0x1380, 0x138F}, {0x13A0, 0x13F5}, {0x13F8, 0x13FD}, {0x1401, 0x166C},
    {0x166F, 0x167F}, {0x1681, 0x169A}, {0x16A0, 0x16EA}, {0x16F1, 0x16F8}, {0x1700, 0x1711}, {0x171F, 0x1731},
    {0x1740, 0x1751}, {0x1760, 0x176C}, {0x176E, 0x1770}, {0x1780, 0x17B3}, {0x17D7, 0x17D7}, {0x17DC, 0x17DC},
    {0x1820, 0x1878}, {0x1880, 0x1884}, {0x1887, 0x18A8}, {0x18AA, 0x18AA}, {0x18B0, 0x18F5}, {0x1900, 0x191E},
    {0x1950, 0x196D}, {0x1970, 0x1974}, {0x1980, 0x19AB}, {0x19B0, 0x19C9}, {0x1A00, 0x1A16}, {0x1A20, 0x1A54},
    {0x1AA7, 0x1AA7}, {0x1B05, 0x1B33}, {0x1B45, 0x1B4C}, {0x1B83, 0x1BA0}, {0x1BAE, 0x1BAF}, {0x1BBA, 0x1BE5},
    {0x1C00, 0x1C23}, {0x1C4D, 0x1C4F}, {0x1C5A, 0x1C7D}, {0x1C80, 0x1C88}, {0x1C90, 0x1CBA}, {0x1CBD, 0x1CBF},
    {0x1CE9, 0x1CEC}, {0x1CEE, 0x1CF3}, {0x1CF5, 0x1CF6}, {0x1CFA, 0x1CFA}, {0x1D00, 0x1DBF}, {0x1E00, 0x1F15},
    {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B},
    {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC},
    {0x2071, 0x2071}, {0x207F, 0x207F}, {0x2090, 0x209C}, {0x2102, 0x2102}, {0x2107, 0x2107}, {0x210A, 0x2113},
    {0x2115, 0x2115}, {0x2119, 0x211D}, {0x2124, 0x2124}, {0x2126, 0x2126}, {0x2128, 0x2128}, {0x212A, 0x212D},
    {0x212F, 0x2139}, {0x213C, 0x213F}, {0x2145, 0x2149}, {0x214E, 0x214E}, {0x2183, 0x2184}, {0x2C00, 0x2CE4},
    {0x2CEB, 0x2CEE}, {0x2CF2, 0x2CF3}, {0x2D00, 0x2D25}, {0x2D27, 0x2D27}, {0x2D2D, 0x2D2D}, {0x2D30, 0x2D67},
    {0x2D6F, 0x2D6F}, {0x2D80, 0x2D96}, {0x2DA0, 0x2DA6}, {0x2DA8, 0x2DAE}, {0x2DB0, 0x2DB6}, {0x2DB8, 0x2DBE},
    {0x2DC0, 0x2DC6}, {0x2DC8, 0x2DCE}, {0x2DD0, 0x2DD6}, {0x2DD8, 0x2DDE}, {0x2E2F, 0x2E2F}, {0x3005, 0x3006},
    {0x3031, 0x3035}, {0x303B, 0x303C}, {0x3041, 0x3096}, {0x309D, 0x309F}, {0x30A1, 0x30FA}, {0x30FC, 0x30FF},
    {0x3105, 0x312F}, {0x3131, 0x318E}, {0x31A0, 0x31BF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0xA48C},
    {0xA4D0, 0xA4FD}, {0xA500, 0xA60C}, {0xA610, 0xA61F}, {0xA62A, 0xA62B}, {0xA640, 0xA66E}, {0xA67F, 0xA69D},
    {0xA6A0, 0xA6E5}, {0xA717, 0xA71F}, {0xA722, 0xA788}, {0xA78B, 0xA7CA}, {0xA7D0, 0xA7D1}, {0xA7D3, 0xA7D3},
    {0xA7D5, 0xA7D9}, {0xA7F2, 0xA801}, {0xA803, 0xA805}, {0xA807, 0xA80A}, {0xA80C, 0xA822}, {0xA840, 0xA873},
    {0xA882, 0xA8B3}, {0xA8F2, 0xA8F7}, {0xA8FB, 0xA8FB}, {0xA8FD, 0xA8FE}, {0xA90A, 0xA925}, {0xA930, 0xA946},
    {0xA960, 0xA97C}, {0xA984, 0xA9B2}, {0xA9CF, 0xA9CF}, {0xA9E0, 0xA9E4}, {0xA9E6, 0xA9EF}, {0xA9FA, 0xA9FE},
    {0xAA00, 0xAA28}, {0xAA40, 0xAA42}, {0xAA44, 0xAA4B}, {0xAA60, 0xAA76}, {0xAA7A, 0xAA7A}, {0xAA7E, 0xAAAF},
    {0xAAB1, 0xAAB1}, {0xAAB5, 0xAAB6}, {0xAAB9, 0xAABD}, {0xAAC0, 0xAAC0}, {0xAAC2, 0xAAC2}, {0xAADB, 0xAADD},
    {0xAAE0, 0xAAEA}, {0xAAF2, 0xAAF4}, {0xAB01, 0xAB06}, {0xAB09, 0xAB0E}, {0xAB11, 0xAB16}, {0xAB20, 0xAB26},
    {0xAB28, 0xAB2E}, {0xAB30, 0xAB5A}, {0xAB5C, 0xAB69}, {0xAB70, 0xABE2}, {0xAC00, 0xD7A3}, {0xD7B0, 0xD7C6},
    {0xD7CB, 0xD7FB}, {0xF900, 0xFA6D}, {0xFA70, 0xFAD9}, {0xFB00, 0xFB06}, {0xFB13, 0xFB17}, {0xFB1D, 0xFB1D},
    {0xFB1F, 0xFB28}, {0xFB2A, 0xFB36}, {0xFB38, 0xFB3C}, {0xFB3E, 0xFB3E}, {0xFB40, 0xFB41}, {0xFB43, 0xFB44},
    {0xFB46, 0xFBB1}, {0xFBD3, 0xFD3D}, {0xFD50, 0xFD8F}, {0xFD92, 0xFDC7}, {0xFDF0, 0xFDFB}, {0xFE70, 0xFE74},
    {0xFE76, 0xFEFC}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}, {0xFF66, 0xFFBE}, {0xFFC2, 0xFFC7}, {0xFFCA, 0xFFCF},
    {0xFFD2, 0xFFD7}, {0xFFDA, 0xFFDC},
};
// Each range is one run of ten digits. None may share a character with a letter range, because
// both lists are merged into one; 0xA620 to 0xA629, for example, fits exactly between the letters
// that end at 0xA61F and those that start at 0xA62A.
constexpr VUnicodeRange kDecimalDigitRanges[] = {
    {0x0030, 0x0039}, {0x0660, 0x0669}, {0x06F0, 0x06F9}, {0x07C0, 0x07C9}, {0x0966, 0x096F}, {0x09E6, 0x09EF},
    {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F}, {0x0BE6, 0x0BEF}, {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF},
    {0x0D66, 0x0D6F}, {0x0DE6, 0x0DEF}, {0x0E50, 0x0E59}, {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29}, {0x1040, 0x1049},
    {0x1090, 0x1099}, {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19D9}, {0x1A80, 0x1A89},
    {0x1A90, 0x1A99}, {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49}, {0x1C50, 0x1C59}, {0xA620, 0xA629},
    {0xA8D0, 0xA8D9}, {0xA900, 0xA909}, {0xA9D0, 0xA9D9}, {0xA9F0, 0xA9F9}, {0xAA50, 0xAA59}, {0xABF0, 0xABF9},
    {0xFF10, 0xFF19},
};

// Plain ASCII digits and the letters A to F in both cases; the fullwidth forms such as U+FF21 do
// not count as hexadecimal.
constexpr VUnicodeRange kHexDigitRanges[] = {{0x0030, 0x0039}, {0x0041, 0x0046}, {0x0061, 0x0066}};

template <size_t N>
struct RangeList
{
    VUnicodeRange ranges[N];
};

// Wraps a plain array, since the counting and building helpers below take a RangeList.
template <size_t N>
constexpr RangeList<N> RangesOf(const VUnicodeRange (&ranges)[N])
{
    RangeList<N> list{};
    for (size_t i = 0; i < N; ++i)
        list.ranges[i] = ranges[i];
    return list;
}

// The two sorted lists as one sorted list (the union of two disjoint sets).
template <size_t A, size_t B>
constexpr RangeList<A + B> MergeRanges(const VUnicodeRange (&a)[A], const VUnicodeRange (&b)[B])
{
    RangeList<A + B> list{};
    size_t i = 0;
    size_t j = 0;
    size_t n = 0;
    while (i < A || j < B)
    {
        // The test of j comes first so that b[j] is not read once b is used up, and the test of i
        // guards a[i] in the same way. The digits at 0x0030 go in before the letters at 0x0041.
        // Ranges that touch are kept apart, not joined.
        if (j == B || (i < A && a[i].first < b[j].first))
            list.ranges[n++] = a[i++];
        else
            list.ranges[n++] = b[j++];
    }
    return list;
}

// Sorted, non-empty and not overlapping: what the page counts below rely on.
template <size_t N>
constexpr bool IsSortedAndDisjoint(const RangeList<N>& list)
{
    for (size_t i = 0; i < N; ++i)
    {
        if (list.ranges[i].first > list.ranges[i].last)
            return false;
        // Touching ranges pass, as 0xA61F and 0xA620 do in the merged list. A shared character
        // must not pass: it would be counted twice, and a page with a gap could then reach 256 and
        // be taken for full.
        if (i > 0 && list.ranges[i - 1].last >= list.ranges[i].first)
            return false;
    }
    return true;
}

// Adds up the members of each page from the ends of the ranges, without visiting the characters.
template <size_t N>
constexpr PageCounts<N> CountRangesPerPage(const RangeList<N>& list)
{
    PageCounts<N> counts{};
    for (const VUnicodeRange& range : list.ranges)
    {
        for (unsigned h = range.first >> 8; h <= unsigned(range.last >> 8); ++h)
        {
            // Cuts the range to the page. On page A4 the letters 0x4E00 to 0xA48C give 0xA400 to
            // 0xA48C, which is 141, and 0xA4D0 to 0xA4FD add 46. The page then holds 187 and is
            // mixed.
            const unsigned low = range.first > h * 256 ? range.first : h * 256;
            const unsigned high = range.last < h * 256 + 255 ? range.last : h * 256 + 255;
            counts.perPage[h] = static_cast<uint16_t>(counts.perPage[h] + (high - low + 1));
        }
    }
    return counts;
}

// The counterpart of CountMixedPages for ranges; its result is the PageCount for
// BuildRangeBitTable.
template <size_t N>
constexpr size_t CountMixedRangePages(const RangeList<N>& list)
{
    const PageCounts<N> counts = CountRangesPerPage(list);
    size_t mixed = 0;
    for (unsigned h = 0; h < 256; ++h)
    {
        if (counts.perPage[h] != 0 && counts.perPage[h] != 256)
            ++mixed;
    }
    return mixed;
}

// Only the characters of mixed pages are visited, so building the letter table stays
// well inside the compiler's evaluation limits.
template <size_t PageCount, size_t N>
constexpr BitTable<PageCount> BuildRangeBitTable(const RangeList<N>& list)
{
    const PageCounts<N> counts = CountRangesPerPage(list);
    BitTable<PageCount> table{};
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
    for (const VUnicodeRange& range : list.ranges)
    {
        // The counter is 32 bits wide, so it could step past a range that ended at 0xFFFF.
        for (uint32_t c = range.first; c <= range.last; ++c)
        {
            const unsigned page = table.index[c >> 8];
            if (page == 1)
            {
                // Moves to the last character of the page, and the loop's own step then enters the
                // next one: from 0x4E00 to 0x4EFF, then 0x4F00.
                c |= 0xFF;  // the rest of a full page needs no bits
                continue;
            }
            // The page cannot be 0 here, because this character was itself counted, so page - 2 is
            // a valid position.
            table.pages[page - 2][(c >> 4) & 0xF] |= static_cast<uint16_t>(1u << (c & 0xF));
        }
    }
    return table;
}

constexpr RangeList<sizeof(kLetterRanges) / sizeof(kLetterRanges[0])> kLetterList = RangesOf(kLetterRanges);
constexpr RangeList<sizeof(kDecimalDigitRanges) / sizeof(kDecimalDigitRanges[0])> kDigitList =
    RangesOf(kDecimalDigitRanges);
constexpr RangeList<sizeof(kHexDigitRanges) / sizeof(kHexDigitRanges[0])> kHexDigitList = RangesOf(kHexDigitRanges);
// Letters and digits together get a table of their own, so that testing for either costs one
// lookup instead of two.
constexpr auto kLetterDigitList = MergeRanges(kLetterRanges, kDecimalDigitRanges);
// The merged list is checked as well, which proves that no digit range overlaps a letter range.
static_assert(IsSortedAndDisjoint(kLetterList) && IsSortedAndDisjoint(kDigitList) &&
                  IsSortedAndDisjoint(kHexDigitList) && IsSortedAndDisjoint(kLetterDigitList),
              "character ranges must be sorted and disjoint");

constexpr size_t kLetterPages = CountMixedRangePages(kLetterList);
constexpr size_t kDigitPages = CountMixedRangePages(kDigitList);
constexpr size_t kHexDigitPages = CountMixedRangePages(kHexDigitList);
constexpr size_t kLetterDigitPages = CountMixedRangePages(kLetterDigitList);
// The digit sets need no such check: the 37 decimal ranges lie within one page each, and the
// hexadecimal digits share page 00.
static_assert(kLetterPages + 2 <= 256 && kLetterDigitPages + 2 <= 256, "page index is one byte");

constexpr BitTable<kLetterPages> kLetterSet = BuildRangeBitTable<kLetterPages>(kLetterList);
constexpr BitTable<kDigitPages> kDigitSet = BuildRangeBitTable<kDigitPages>(kDigitList);
constexpr BitTable<kHexDigitPages> kHexDigitSet = BuildRangeBitTable<kHexDigitPages>(kHexDigitList);
constexpr BitTable<kLetterDigitPages> kLetterDigitSet = BuildRangeBitTable<kLetterDigitPages>(kLetterDigitList);

// `inSet` must come from the set built on the keys of the same table. It spares the search for
// characters without a counterpart and keeps those above U+FFFF out of it.
template <size_t N>
uint32_t MapCase(uint32_t c, bool inSet, const PairTable<N>& table)
{
    if (!inSet)
        return c;
    // Loses nothing, because the sets hold no character above U+FFFF.
    const uint16_t key = static_cast<uint16_t>(c);
    const size_t at = VUnicode::LowerBound(table.pairs, 0, N, key, VUnicode::PairLess);
    // LowerBound answers a position, not a match, so both the end and the key are checked before
    // the value is used.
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

// Means "has a capital in the table", not "is a small letter": U+00DF has no entry and answers
// false. U+01C5 is in neither table, so it is neither lower nor upper.
bool IsLower(uint32_t c)
{
    return kLowerSet.Contains(c);
}

bool IsUpper(uint32_t c)
{
    return kUpperSet.Contains(c);
}

bool IsLetterOrDigit(uint32_t c)
{
    return kLetterDigitSet.Contains(c);
}

bool IsLetter(uint32_t c)
{
    return kLetterSet.Contains(c);
}

// Accepts the digits of other scripts too, such as U+0660, so a caller cannot get the value of the
// digit by subtracting '0'.
bool IsDecimalDigit(uint32_t c)
{
    return kDigitSet.Contains(c);
}

bool IsHexDigit(uint32_t c)
{
    return kHexDigitSet.Contains(c);
}

// Null or empty text counts as all space. A negative length reads up to the NUL, a positive one
// reads that many bytes. Malformed input decodes to U+FFFD, which is not a space, and so answers
// false.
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
    // A character that begins before the end is read whole, even when its last bytes lie beyond
    // it.
    while (cursor < end)
    {
        const uint32_t c = VUTF8::NextChar(&cursor);
        // Within a given length a NUL is content and not the end, so the answer is false. NextChar
        // does not move past a NUL, so returning here also keeps the loop from standing still.
        if (c == 0 || !IsSpace(c))
            return false;
    }
    return true;
}

// Maps one character to one character; a character without an entry comes back unchanged. For
// U+00FF the lower set says yes and the search finds U+0178.
uint32_t ToUpper(uint32_t c)
{
    return MapCase(c, kLowerSet.Contains(c), kToUpper);
}

// Does not undo ToUpper in all cases: U+03C2 and U+03C3 both go up to U+03A3, which comes back
// down as U+03C3.
uint32_t ToLower(uint32_t c)
{
    return MapCase(c, kUpperSet.Contains(c), kToLower);
}

// The order LowerBound needs for these tables: it must agree with the ascending keys that the
// assertions check.
bool PairLess(const VUnicodePair& entry, uint16_t key)
{
    return entry.key < key;
}

// Binary search in the half-open range from `first` to `end`, which must be sorted by `less`.
// Answers the first position whose entry is not less than the key, or `end` when there is none, so
// the caller has to check for a match. `first` must not be greater than `end`, since their
// difference is unsigned.
size_t LowerBound(const VUnicodePair* table, size_t first, size_t end, uint16_t key, PairCompare less)
{
    size_t count = end - first;
    // Entries before `first` are less than the key, and those from first + count on are not. With
    // the keys 2, 5, 9 and the key 5, the middle 9 / 2 split keeps the left part, then 2 is passed
    // and the answer is 1.
    while (count > 0)
    {
        const size_t half = count / 2;
        const size_t middle = first + half;
        if (less(table[middle], key))
        {
            first = middle + 1;
            // The middle entry is dropped together with the half before it, so the count shrinks
            // at each turn and the loop ends.
            count -= half + 1;
        }
        else
        {
            count = half;
        }
    }
    return first;
}

// Gives out the constant table itself, which the caller must not free. It is sorted by key, so it
// can be passed to LowerBound with PairLess. `count` must not be null.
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

// The same lookup as BitTable::Contains, but in a type that does not depend on the number of
// pages. A change to the page layout or to the meaning of the index values has to be made in both.
bool VUnicodeBitTable::Contains(uint32_t c) const
{
    if (c > 0xFFFF)
        return false;
    const unsigned page = index[c >> 8];
    if (page < 2)
        return page == 1;
    return (pages[page - 2][(c >> 4) & 0xF] >> (c & 0xF)) & 1;
}

// These objects are built from the arrays of the sets above, so they give the same answers as the
// functions IsSpace, IsLetterOrDigit, IsLetter, IsDecimalDigit and IsHexDigit.
const VUnicodeBitTable VUnicodeSpaceTable = {kSpaceSet.index, kSpaceSet.pages};
const VUnicodeBitTable VUnicodeLetterDigitTable = {kLetterDigitSet.index, kLetterDigitSet.pages};
const VUnicodeBitTable VUnicodeLetterTable = {kLetterSet.index, kLetterSet.pages};
const VUnicodeBitTable VUnicodeDigitTable = {kDigitSet.index, kDigitSet.pages};
const VUnicodeBitTable VUnicodeHexDigitTable = {kHexDigitSet.index, kHexDigitSet.pages};
