/*
 * Checks a list of highlight ranges by comparing its answers with slow, plain computations over
 * the same ranges. A range has raw fields, which edits change, and adjusted fields, which a
 * composition recomputes; edits are checked on the raw fields and merged attributes on the
 * adjusted ones. The random test makes one edit at a time and then passes the list to
 * CheckAgainstBruteForce, which holds the cursor, the span walker and Intersects against folds
 * made by hand. The tests after it pin single rules with small numbers, ending with the background
 * rectangles read back from the canvas.
 */
#include "text/edit/QvxHighlightList.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "render/QvxDrawingCanvas.h"
#include "render/fill/QvxFillStyle.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/KernelFixture.h"
#include "text/edit/QvxCompositionSpan.h"
#include "text/layout/QvxFormattedLines.h"

namespace
{
class HighlightListTest : public KernelTest
{
};

// A composition with a fixed position and length, so that AdjustForComposition can be driven
// without an editor or a string.
class FakeComposition : public QvxCompositionSpan
{
public:
    FakeComposition(int32_t position, int32_t length) : m_position(position), m_length(length) {}
    int32_t CompositionPosition() const override { return m_position; }
    int32_t CompositionLength() const override { return m_length; }

private:
    int32_t m_position;
    int32_t m_length;
};

// Builds a range whose adjusted fields equal its raw ones, as they are while no composition is in
// force. The id, the offset and the other two colours keep the defaults of QvxHighlightRange, so a
// test that needs them sets them afterwards.
QvxHighlightRange Range(int32_t start, int32_t length, uint8_t flags = QvxHighlightRange::kBackground,
                        uint32_t background = 0xFF0000FF)
{
    QvxHighlightRange r;
    r.start = r.adjustedStart = start;
    r.length = r.adjustedLength = length;
    r.flags = flags;
    r.backgroundColor = background;
    return r;
}

// The merged highlight at one position, folded by hand from the list's ranges in order.
struct Merged
{
    // Set when some range counted at the position, even one that brings no attribute. The
    // comparison below leaves it out, so a caller that doesn't know it can pass either value.
    bool covered = false;
    uint8_t flags = 0;
    uint32_t background = 0, text = 0, underline = 0;

    // A colour counts only when its flag bit is set: with flags 0x01 on both sides the colours may
    // differ, with 0x08 the backgrounds must match. The flags are compared first, so testing the
    // bits of one side is enough.
    bool operator==(const Merged& o) const
    {
        return flags == o.flags && (!(flags & 0x08) || background == o.background) &&
               (!(flags & 0x10) || text == o.text) && (!(flags & 0x20) || underline == o.underline);
    }
};

// Folds the ranges in list order, so a later range overrides an earlier one attribute by
// attribute; with the list sorted by id, the higher id wins. With onlyWithFlags, ranges without
// attributes no longer count as cover, which is what the span walker is held to. The merged
// attributes come out the same either way.
Merged BruteMerge(const QvxHighlightList& list, int64_t p, bool onlyWithFlags)
{
    Merged m;
    for (uint32_t i = 0; i < list.Count(); ++i)
    {
        const QvxHighlightRange& r = list.At(i);
        if (r.adjustedLength == 0 || (onlyWithFlags && r.flags == 0))
            continue;
        // The end is computed in 64 bits, so a start near the top of int32_t doesn't overflow.
        if (!(r.adjustedStart <= p && p < int64_t(r.adjustedStart) + r.adjustedLength))
            continue;
        m.covered = true;
        // The low three bits hold one value, not three switches, so a later range replaces it: 1
        // followed by 2 gives 2, where a plain OR would give 3. A value of 0 leaves the earlier
        // one standing.
        if (r.flags & 7)
            m.flags = uint8_t((m.flags & ~7) | (r.flags & 7));
        if (r.flags & 0x08)
        {
            m.background = r.backgroundColor;
            m.flags |= 0x08;
        }
        if (r.flags & 0x10)
        {
            m.text = r.textColor;
            m.flags |= 0x10;
        }
        if (r.flags & 0x20)
        {
            m.underline = r.underlineColor;
            m.flags |= 0x20;
        }
    }
    return m;
}

// Positions covered by some range, unadjusted.
std::set<int64_t> Coverage(const QvxHighlightList& list)
{
    // A set counts overlapping positions once, so comparing it before and after an edit doesn't
    // depend on how the list splits or joins its ranges.
    std::set<int64_t> out;
    for (uint32_t i = 0; i < list.Count(); ++i)
        for (int64_t p = list.At(i).start; p < int64_t(list.At(i).start) + list.At(i).length; ++p)
            out.insert(p);
    return out;
}

// The window the checks run over. Random starts lie in 0 to 40 and lengths reach 12, so raw ranges
// end by 52, and a composition of at most 4 characters takes that to 56. Larger distributions in
// the random test need a larger kLast.
constexpr int32_t kFirst = -3;
constexpr int32_t kLast = 70;

// Draws its Intersects queries from the caller's generator, so one more or one fewer draw in here
// changes the edits that follow in the random test.
void CheckAgainstBruteForce(QvxHighlightList& list, std::mt19937& rng)
{
    // Strictly rising ids prove order and uniqueness at once. BruteMerge depends on it, since it
    // takes list order for precedence.
    for (uint32_t i = 1; i < list.Count(); ++i)
        ASSERT_LT(list.At(i - 1).id, list.At(i).id) << "ranges sorted by unique id";

    // The cursor at every position, made there and moved there one step at a time.
    QvxHighlightCursor walking = list.MakeCursor(kFirst, kLast);
    // The loop includes kLast itself, where a new cursor has nothing left to cover and must report
    // its end.
    for (int32_t p = kFirst; p <= kLast; ++p)
    {
        const Merged want = BruteMerge(list, p, false);
        const QvxHighlightCursor made = list.MakeCursor(p, kLast);
        const bool inside = p < kLast;
        Merged gotMade{false, made.flags, made.backgroundColor, made.textColor, made.underlineColor};
        Merged gotWalking{false, walking.flags, walking.backgroundColor, walking.textColor, walking.underlineColor};
        // The active field is expected to be non-zero at each position before the end, also where
        // no range lies, so it can't be read as "something is highlighted here".
        EXPECT_EQ(made.active != 0, inside) << "position " << p;
        EXPECT_EQ(made.IsAtEnd(), !inside);
        if (inside)
        {
            EXPECT_TRUE(gotMade == want) << "cursor made at " << p << ": flags " << int(made.flags) << " want "
                                         << int(want.flags);
            EXPECT_TRUE(gotWalking == want) << "cursor advanced to " << p;
            // Once the walking cursor is out of step, the comparisons after it would mean nothing,
            // so this ends the check.
            ASSERT_EQ(walking.position, p);
        }
        else
        {
            EXPECT_EQ(made.flags, 0) << "at the end the merged values are zero";
        }
        // The step comes after the comparisons, so on entry to the loop body the cursor stands at
        // p.
        walking.Advance(1);
    }

    // The span walker: the spans cover exactly the positions that some range with
    // attributes covers, each position with its merged attributes.
    std::set<int64_t> fromSpans;
    // The lowest value lets the first span start anywhere, even below zero.
    int64_t lastEnd = INT64_MIN;
    for (QvxHighlightSpanWalker w = list.MakeSpanWalker(kFirst, 0xFF); !w.IsAtEnd(); w.Advance())
    {
        const QvxHighlightRange span = w.GetSpan();
        // An empty span would add no position to fromSpans, and the size guard at the end of the
        // loop could then never stop a walk that stands still.
        ASSERT_GT(span.adjustedLength, 0);
        ASSERT_GE(int64_t(span.adjustedStart), lastEnd) << "spans move forward without overlap";
        lastEnd = int64_t(span.adjustedStart) + span.adjustedLength;
        const Merged got{true, span.flags, span.backgroundColor, span.textColor, span.underlineColor};
        // Each position of the span is merged on its own, so a span that runs across a change of
        // attributes fails even if its first position is right.
        for (int64_t p = span.adjustedStart; p < lastEnd; ++p)
        {
            fromSpans.insert(p);
            const Merged want = BruteMerge(list, p, true);
            EXPECT_TRUE(want.covered) << "span over uncovered position " << p;
            EXPECT_TRUE(got == want) << "span at " << span.adjustedStart << " position " << p;
        }
        ASSERT_LT(fromSpans.size(), 10000u) << "the walk must end";
    }
    // The other direction: positions the walker left out. The walker is given no end, so the scan
    // goes on to 139, well past the cursor's window.
    for (int64_t p = kFirst; p < 2 * kLast; ++p)
        EXPECT_EQ(fromSpans.count(p) != 0, BruteMerge(list, p, true).covered) << "span coverage at " << p;

    // Intersects against its definition over the unadjusted ranges.
    std::uniform_int_distribution<int32_t> pos(kFirst, kLast);
    for (int i = 0; i < 20; ++i)
    {
        const int32_t a = pos(rng);
        // Division truncates toward zero, so b lies between a and a + 17, and draws from -3 to 3
        // give the empty query b == a.
        const int32_t b = a + pos(rng) / 4;
        bool want = false;
        for (uint32_t k = 0; k < list.Count(); ++k)
        {
            const QvxHighlightRange& r = list.At(k);
            // Two ways to meet: the range contains a, or it starts in [a, b). The first makes an
            // empty query inside a range true, such as (4, 4) against [2, 6); the second lets a
            // range of length zero count.
            want = want || (r.start <= a && a < int64_t(r.start) + r.length) || (r.start >= a && r.start < b);
        }
        EXPECT_EQ(list.Intersects(a, b), want) << "Intersects(" << a << ", " << b << ")";
    }
}

// Each step records the covered positions, makes one random edit, compares the raw coverage with
// the same edit done on a set, and then runs the full check. The seed is fixed, so a failing round
// and step come back on the next run of the same build.
TEST_F(HighlightListTest, RandomEditsAgreeWithABruteForceMergeAfterEveryStep)
{
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int32_t> startDist(0, 40);
    std::uniform_int_distribution<int32_t> lengthDist(0, 12);
    // Out of ten values three add, three add or extend, two remove a span, one removes by id and
    // one places a composition. A removal by id drawn on an empty list goes to the composition
    // branch.
    std::uniform_int_distribution<int> op(0, 9);
    std::uniform_int_distribution<uint32_t> color(0, 0xFFFFFFFF);
    std::uniform_int_distribution<int> flagDist(0, 0x3F);

    for (int round = 0; round < 6; ++round)
    {
        QvxHighlightList list;
        for (int step = 0; step < 40; ++step)
        {
            SCOPED_TRACE(testing::Message() << "round " << round << " step " << step);
            const std::set<int64_t> before = Coverage(list);
            QvxHighlightRange r = Range(startDist(rng), lengthDist(rng), uint8_t(flagDist(rng)), color(rng));
            // Drawn values 6 and 7 of the low three bits are replaced by 0, while the colour bits
            // stay: 0x2E becomes 0x28.
            if ((r.flags & 7) > 5)
                r.flags = uint8_t(r.flags & ~7);
            r.textColor = color(rng);
            r.underlineColor = color(rng);
            // The positions the edit names. For a length of zero the set is empty, and the
            // coverage is then expected to stay as it was.
            std::set<int64_t> span;
            for (int64_t p = r.start; p < int64_t(r.start) + r.length; ++p)
                span.insert(p);
            const int kind = op(rng);
            if (kind <= 2)
            {
                // Add makes a new entry even when the range overlaps others or is empty, hence the
                // exact count.
                const uint32_t count = list.Count();
                QvxHighlightRange* added = list.Add(r);
                ASSERT_NE(added, nullptr);
                EXPECT_EQ(list.Count(), count + 1);
                EXPECT_EQ(added->start, r.start);
                EXPECT_EQ(list.FindById(added->id), added);
                std::set<int64_t> want = before;
                want.insert(span.begin(), span.end());
                EXPECT_EQ(Coverage(list), want);
            }
            else if (kind <= 5)
            {
                // The count isn't checked here, because an existing range may grow instead of a
                // new one being added; only the union of positions is fixed.
                list.AddOrExtend(r);
                std::set<int64_t> want = before;
                want.insert(span.begin(), span.end());
                EXPECT_EQ(Coverage(list), want) << "add-or-extend [" << r.start << ", +" << r.length << ")";
            }
            else if (kind <= 7)
            {
                // A removal inside a range has to keep both sides: taking [4, +2) out of [2, 8)
                // leaves 2, 3, 6 and 7.
                list.RemoveSpan(r.start, r.length);
                std::set<int64_t> want;
                for (int64_t p : before)
                    if (!span.count(p))
                        want.insert(p);
                EXPECT_EQ(Coverage(list), want) << "remove [" << r.start << ", +" << r.length << ")";
            }
            else if (kind == 8 && list.Count() > 0)
            {
                // The modulo needs a non-empty list, which the branch condition guarantees.
                // Coverage isn't compared, since other ranges may cover the same positions.
                const uint32_t id = list.At(uint32_t(color(rng) % list.Count())).id;
                EXPECT_TRUE(list.RemoveById(id));
                EXPECT_EQ(list.FindById(id), nullptr);
                EXPECT_FALSE(list.RemoveById(id));
            }
            else
            {
                // A composition somewhere, or none; the adjusted fields follow the rule
                // for each range.
                const int32_t d = startDist(rng);
                const int32_t c = lengthDist(rng) / 3;
                // About one range in three gets an offset of 0 to 3, which anchors it; -1 marks a
                // range without an anchor.
                for (uint32_t i = 0; i < list.Count(); ++i)
                    list.At(i).offset = (color(rng) % 3 == 0) ? int32_t(color(rng) % 4) : -1;
                FakeComposition composition(d, c);
                list.AdjustForComposition(step % 5 == 0 ? nullptr : &composition);
                // No composition and an empty one must both leave the adjusted fields equal to the
                // raw ones.
                const bool none = step % 5 == 0 || c == 0;
                for (uint32_t i = 0; i < list.Count(); ++i)
                {
                    const QvxHighlightRange& h = list.At(i);
                    int32_t start = h.start, length = h.length;
                    // A range that contains d stretches by c, or, if anchored, keeps its length
                    // and moves by its offset; a range that starts after d shifts by c. With d = 5
                    // and c = 3, [5, 7) contains d and becomes [5, 10), while one starting at 6
                    // moves to 9. An empty range at d does neither.
                    if (!none && h.length != 0 && h.start <= d && d < h.start + h.length)
                    {
                        if (h.offset < 0)
                            length += c;
                        else
                            start += h.offset;
                    }
                    else if (!none && d < h.start)
                    {
                        start += c;
                    }
                    EXPECT_EQ(h.adjustedStart, start) << "range " << h.id;
                    EXPECT_EQ(h.adjustedLength, length) << "range " << h.id;
                }
            }
            // Kind 8 and the removal of an empty span are left out, so no clean flag is demanded
            // of them.
            const bool removedNothing = (kind == 6 || kind == 7) && r.length == 0;
            EXPECT_FALSE(list.IsClean() && kind != 8 && !removedNothing) << "every change clears the clean flag";
            CheckAgainstBruteForce(list, rng);
            // Set again after each step, so that the next step's check sees only its own change.
            list.SetClean(true);
            // A failed ASSERT in CheckAgainstBruteForce returns from that function only, so the
            // result is asked for here to stop at the first broken step.
            if (HasFatalFailure() || HasFailure())
                return;
        }
    }
}

// Places four ranges around a composition at 5 of length 3: one across it, one after it, one
// anchored to it and one empty at its position.
TEST_F(HighlightListTest, CompositionStretchesShiftsAndAnchorsRanges)
{
    QvxHighlightList list;
    // AddWithId keeps the id it is given, so the selection's fixed id has to be set before the
    // call.
    QvxHighlightRange* selection = list.AddWithId([] {
        QvxHighlightRange r = Range(2, 4);
        r.id = QvxHighlightList::kSelectionId;
        return r;
    }());
    ASSERT_NE(selection, nullptr);
    const uint32_t later = list.Add(Range(7, 2))->id;
    QvxHighlightRange clause = Range(5, 1);
    clause.offset = 1;
    const uint32_t anchored = list.Add(clause)->id;
    const uint32_t inactive = list.Add(Range(5, 0))->id;

    FakeComposition composition(5, 3);
    list.AdjustForComposition(&composition);
    const QvxHighlightRange* s = list.FindById(QvxHighlightList::kSelectionId);
    EXPECT_EQ(s->adjustedStart, 2);
    EXPECT_EQ(s->adjustedLength, 7) << "[2, 6) reads as [2, 9)";
    // 7 lies after the composition's position, so the start moves by the whole length: 7 + 3.
    EXPECT_EQ(list.FindById(later)->adjustedStart, 10);
    // The anchor is the range's own start plus its offset, 5 + 1, not a shift by the composition's
    // length.
    EXPECT_EQ(list.FindById(anchored)->adjustedStart, 6);
    EXPECT_EQ(list.FindById(inactive)->adjustedStart, 5) << "an inactive range is not stretched";
    EXPECT_EQ(list.FindById(inactive)->adjustedLength, 0);

    // Without a composition the adjusted fields go back to the raw ones. The pointer s is read
    // again afterwards, so the adjustment has to leave the entries where they are.
    list.AdjustForComposition(nullptr);
    EXPECT_EQ(s->adjustedLength, 4);
    EXPECT_EQ(list.FindById(later)->adjustedStart, 7);

    // An inactive range never merges, but it counts for Intersects when it starts inside.
    QvxHighlightList lone;
    lone.Add(Range(5, 0));
    EXPECT_TRUE(lone.Intersects(4, 6));
    // [5, 5) holds no start, and an empty range contains no position, so neither way of meeting
    // applies.
    EXPECT_FALSE(lone.Intersects(5, 5));
    EXPECT_EQ(lone.MakeCursor(5, 10).flags, 0);
    EXPECT_TRUE(lone.MakeSpanWalker(0, 0xFF).IsAtEnd());
}

TEST_F(HighlightListTest, IdsAreUniqueAndAddWithAnExistingIdChangesNothing)
{
    QvxHighlightList list;
    QvxHighlightRange r = Range(0, 3);
    r.id = 2;
    ASSERT_NE(list.AddWithId(r), nullptr);
    // Given ids start at 1. Since 2 was taken by hand, the next one after 1 is 3.
    EXPECT_EQ(list.Add(Range(0, 1))->id, 1u);
    EXPECT_EQ(list.Add(Range(0, 1))->id, 3u) << "an id in use is skipped";
    list.SetClean(true);
    // Same id with another start: the refusal must leave the stored start at 0 and the clean flag
    // set.
    r.start = 9;
    EXPECT_EQ(list.AddWithId(r), nullptr);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.FindById(2)->start, 0);
    EXPECT_TRUE(list.IsClean());
    EXPECT_TRUE(list.RemoveById(3));
    EXPECT_EQ(list.Add(Range(0, 1))->id, 4u) << "ids are not handed out again";

    // Two ranges over the same characters: the higher id decides each colour it has.
    QvxHighlightList two;
    QvxHighlightRange low = Range(0, 4, 0x08 | 0x10, 0xFF000001);
    low.textColor = 0xFF000002;
    // The background 0xFF000003 comes without the 0x08 flag, so it must not hide the lower range's
    // background, although this range has the higher id.
    QvxHighlightRange high = Range(0, 4, 0x10 | 2, 0xFF000003);
    high.textColor = 0xFF000004;
    two.Add(low);
    two.Add(high);
    QvxHighlightCursor c = two.MakeCursor(1, 4);
    EXPECT_EQ(c.backgroundColor, 0xFF000001u);
    EXPECT_EQ(c.textColor, 0xFF000004u);
    EXPECT_EQ(c.flags, 0x08 | 0x10 | 2);
}

TEST_F(HighlightListTest, ChangesClearTheUnderlineCacheAndCapacityFollowsTheCount)
{
    QvxHighlightList list;
    // Asked before each change on purpose: only an answer already given can be stale after the
    // next edit.
    EXPECT_FALSE(list.HasUnderlines());
    list.Add(Range(0, 3, 0x08));
    EXPECT_FALSE(list.HasUnderlines()) << "answer recomputed after the change";
    // A style value in the low three bits counts as an underline even without an underline colour.
    list.Add(Range(4, 3, 0x03));
    EXPECT_TRUE(list.HasUnderlines());
    list.RemoveSpan(4, 3);
    EXPECT_FALSE(list.HasUnderlines());

    for (int i = 0; i < 40; ++i)
        list.Add(Range(i, 1));
    EXPECT_GE(list.Capacity(), list.Count());
    while (list.Count() > 3)
        list.RemoveAt(0);
    EXPECT_LT(list.Capacity(), 20u) << "the block shrinks when the count falls below half";
    list.SetBackgroundColorAll(0xFF00FF00);
    for (uint32_t i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.At(i).backgroundColor, 0xFF00FF00u);
    // Growing from 3 to 5 entries must fill the new ones as inactive: start and offset -1, length
    // 0.
    ASSERT_TRUE(list.Resize(5));
    EXPECT_EQ(list.At(4).start, -1);
    EXPECT_EQ(list.At(4).offset, -1);
    EXPECT_EQ(list.At(4).length, 0);
    while (list.Count() > 0)
        list.RemoveAt(0);
    EXPECT_EQ(list.Capacity(), 0u);
}

// The canvas's filled rectangles as {left, top, right, bottom, colour}.
struct Rect
{
    int32_t left, top, right, bottom;
    uint32_t color;
};

// Takes each path record as one rectangle and returns its bounding box, so the corner or direction
// the drawing starts from doesn't matter.
std::vector<Rect> FilledRects(const QvxDrawingCanvas* canvas)
{
    std::vector<Rect> out;
    uint32_t fillCount = 0;
    const QvxFillStyle* fills = canvas->Shape()->FillStyles(&fillCount);
    for (QvxPathRecordIterator records(canvas->Shape()); records.HasRecord(); records.NextRecord())
    {
        if (records.IsGroupMarker())
            continue;
        uint32_t f0, f1, line;
        records.ReadStyles(&f0, &f1, &line);
        int32_t x = records.StartX(), y = records.StartY();
        // Fill numbers start at 1, so number 1 is fills[0]; 0 means no fill and gives colour 0, as
        // does a number past the table.
        Rect r{x, y, x, y, f0 && f0 <= fillCount ? fills[f0 - 1].Color() : 0};
        QvxPathRecordEdgeIterator edges(records);
        QvxRawEdge raw;
        while (edges.NextRawEdge(&raw))
        {
            // Edge values are steps from the current point, and the last two lead to the edge's
            // end. The box is built from those end points alone.
            x += raw.values[raw.count - 2];
            y += raw.values[raw.count - 1];
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x);
            r.bottom = std::max(r.bottom, y);
        }
        out.push_back(r);
    }
    return out;
}

TEST_F(HighlightListTest, SelectionOverThreeLinesJoinsItsBandsAndIsClippedToTheView)
{
    // Three lines of ten one-character entries 50 twips wide, 120 twips apart; 100 twips
    // high with a leading of 10, so the bands are 10 twips apart.
    QvxFormattedLines lines;
    for (uint32_t i = 0; i < 3; ++i)
    {
        QvxLayoutLine* line = lines.CreateLine(i, 10, 0, false);
        ASSERT_NE(line, nullptr);
        line->SetTextPos(int32_t(10 * i));
        line->SetLength(10);
        line->SetY(int32_t(120 * i));
        line->SetHeight(100);
        line->SetLeading(10);
        line->SetWidth(500);
        for (uint32_t k = 0; k < 10; ++k)
        {
            QvxLayoutGlyph& g = line->GetGlyphs()[k];
            g = QvxLayoutGlyph{};
            g.SetCharCount(1);
            g.SetAdvance(50);
        }
    }
    const VRectF view{100.0f, 50.0f, 550.0f, 385.0f};
    lines.SetViewRect(view);

    QvxHighlightList list;
    list.Add(Range(5, 20, 0x08, 0xFF3366FF));  // [5, 25): half of line 0, line 1, half of line 2
    list.DrawBackgrounds(&lines, view, 0, 0.0f, 0.0f);
    ASSERT_NE(list.BackgroundCanvas(), nullptr);
    std::vector<Rect> rects = FilledRects(list.BackgroundCanvas());
    ASSERT_EQ(rects.size(), 3u);
    const Rect want[] = {
        {350, 50, 550, 170, 0xFF3366FF},   // right edge clipped from 600; bottom joined to the next top
        {100, 170, 550, 290, 0xFF3366FF},
        {100, 290, 350, 385, 0xFF3366FF},  // bottom clipped from 400
    };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rects[i].left, want[i].left) << i;
        EXPECT_EQ(rects[i].top, want[i].top) << i;
        EXPECT_EQ(rects[i].right, want[i].right) << i;
        EXPECT_EQ(rects[i].bottom, want[i].bottom) << i;
        EXPECT_EQ(rects[i].color, want[i].color) << i;
    }

    // Scrolled right by 150 and down by one line band: line 0 goes out of the view's top
    // and is clipped away; a span without a background is filled with colour 0.
    QvxHighlightList plain;
    plain.Add(Range(2, 6, 0x10));
    plain.Add(Range(12, 3, 0x08, 0xFF00FF00));
    plain.DrawBackgrounds(&lines, view, 0, 150.0f, 120.0f);
    rects = FilledRects(plain.BackgroundCanvas());
    ASSERT_EQ(rects.size(), 1u) << "the rectangle on line 0 lies above the view";
    EXPECT_EQ(rects[0].left, 100) << "clipped from 50";
    EXPECT_EQ(rects[0].right, 200);
    EXPECT_EQ(rects[0].top, 50);
    EXPECT_EQ(rects[0].bottom, 160);
    EXPECT_EQ(rects[0].color, 0xFF00FF00u);

    // Lines more than 20 twips apart are not joined.
    lines.PeekLine(1)->SetY(200);
    list.DrawBackgrounds(&lines, view, 0, 0.0f, 0.0f);
    rects = FilledRects(list.BackgroundCanvas());
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].bottom, 160) << "the band ends at height plus leading";
}
}
