// Cutting the tessellator's y-monotone pieces into triangles.
//
// Orientation: with cross(a, b, c) = (b.y - a.y)(c.x - b.x) - (c.y - b.y)(b.x - a.x), every
// triangle of a piece has cross < 0 (clockwise on a y-down screen).
#include "render/mesh/QvxTessellator.h"

namespace
{
// An entry packs a vertex index and the kLeftSide bit into one value, so entries must pass through
// Index before being compared as vertices.
inline bool IsLeft(uint32_t entry)
{
    return (entry & QvxTessellator::kLeftSide) != 0;
}
inline uint32_t Index(uint32_t entry)
{
    return entry & ~QvxTessellator::kLeftSide;
}
}

// Zero means three points in line or a repeated vertex; otherwise the size is twice the area.
// (0,0), (1,1), (-1,1) gives 1 * -2 - 0 * 1 = -2, a proper triangle of area 1.
float QvxTessellator::Cross(uint32_t a, uint32_t b, uint32_t c) const
{
    const VPointF& A = m_vertices[Index(a)];
    const VPointF& B = m_vertices[Index(b)];
    const VPointF& C = m_vertices[Index(c)];
    return (B.y - A.y) * (C.x - B.x) - (C.y - B.y) * (B.x - A.x);
}

float QvxTessellator::Distance2(uint32_t a, uint32_t b) const
{
    const VPointF& A = m_vertices[Index(a)];
    const VPointF& B = m_vertices[Index(b)];
    float dx = B.x - A.x;
    float dy = B.y - A.y;
    return dx * dx + dy * dy;
}

// Opens an empty group at the present end of m_triangles. EmitTriangle keeps group chains in
// m_left and m_right as bare indices, while TriangulateQuality keeps whole flagged sides there, so
// the two uses must not overlap.
void QvxTessellator::ClearGroup()
{
    m_left.Resize(0);
    m_right.Resize(0);
    m_groupKind = 0;
    m_leftSign = m_rightSign = 0;
    m_groupStart = m_triangles.Size();
}

void QvxTessellator::TriangulatePiece(uint32_t piece)
{
    m_triangles.Resize(0);
    m_stack.Resize(0);
    m_ring.Resize(0);
    ClearGroup();
    if (piece >= m_pieces.Size())
        return;
    CollectEntries(piece);
    if (m_qualityTriangulation)
    {
        if (TriangulateQuality())
            return;
        // A failed quality attempt may have emitted triangles and filled both side arrays, so all
        // of that is dropped before the plain sweep starts over from m_work.
        m_triangles.Resize(0);
        m_stack.Resize(0);
        ClearGroup();
    }
    TriangulatePlain();
}

void QvxTessellator::CollectEntries(uint32_t piece)
{
    m_work.Resize(0);
    for (uint32_t e = m_pieces[piece].firstEntry; e != kNone; e = m_entries[e].next)
        if (!m_work.PushBack(m_entries[e].value))
            return;
}

void QvxTessellator::AppendTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    m_triangles.PushBack(QvxTessTriangle{{Index(a), Index(b), Index(c)}});
}

// False means the triangle is wound the wrong way and was not appended. A repeated vertex gives
// true without a triangle.
bool QvxTessellator::EmitChecked(uint32_t a, uint32_t b, uint32_t c)
{
    float cross = Cross(a, b, c);
    if (cross > 0.0f)
        return false;
    // A flat triangle of three distinct vertices is kept: it joins the edge along which
    // its middle vertex lies to the two edges that meet there, so every inner edge of
    // the mesh still has its twin.
    if (Index(a) != Index(b) && Index(b) != Index(c) && Index(a) != Index(c))
        AppendTriangle(a, b, c);
    return true;
}

// The winding is not tested here. The first argument must be the newly reached vertex, as RunStack
// passes it, because the group test adds just that one to a chain.
void QvxTessellator::EmitTriangle(uint32_t a, uint32_t b, uint32_t c)
{
    if (Index(a) == Index(b) || Index(b) == Index(c) || Index(a) == Index(c))
        return;
    if (m_regroupTriangles)
    {
        bool startGroup = m_triangles.Size() == m_groupStart;
        if (!startGroup)
        {
            const QvxTessTriangle& previous = m_triangles.Back();
            // The edge b-c must be one of the two edges meeting at the previous triangle's v[0],
            // run the other way. Within a fan v[0] stays the same vertex and cannot also be b or
            // c, so a second triangle from it opens a new group.
            bool shares = (Index(b) == previous.v[1] && Index(c) == previous.v[0]) ||
                          (Index(c) == previous.v[2] && Index(b) == previous.v[0]);
            if (!shares || !GroupAccepts(a, IsLeft(a)))
            {
                if (m_left.Size() > 3 && m_right.Size() > 3 && m_groupKind > 1)
                    RecutGroup();
                ClearGroup();
                startGroup = true;
            }
        }
        if (startGroup)
        {
            // The apex heads both chains. With a = 5 left, b = 3 left and c = 4 right, the apex is
            // 3, so m_left becomes 3, 5 and m_right becomes 3, 4.
            uint32_t apex = IsLeft(b) == IsLeft(a) ? b : c;
            uint32_t third = apex == b ? c : b;
            m_left.PushBack(Index(apex));
            m_right.PushBack(Index(apex));
            if (IsLeft(a))
            {
                m_left.PushBack(Index(a));
                m_right.PushBack(Index(third));
            }
            else
            {
                m_left.PushBack(Index(third));
                m_right.PushBack(Index(a));
            }
        }
    }
    AppendTriangle(a, b, c);
}

// Tries to extend one chain by v. Signs and kind are changed as copies and stored only on
// acceptance, so a refusal leaves the group intact for RecutGroup.
bool QvxTessellator::GroupAccepts(uint32_t v, bool left)
{
    v = Index(v);
    auto& chain = left ? m_left : m_right;
    int leftSign = m_leftSign;
    int rightSign = m_rightSign;
    uint32_t n = chain.Size();
    if (n >= 2)
    {
        float turn = Cross(chain[n - 2], chain[n - 1], v);
        if (turn != 0.0f)
        {
            // Sign 3 is a negative turn, 4 a positive one. A chain's first real turn fixes its
            // sign; straight steps leave it open.
            int sign = turn < 0.0f ? 3 : 4;
            int& own = left ? leftSign : rightSign;
            if (own == 0)
                own = sign;
            else if (own != sign)
                return false;
        }
    }
    int kind = m_groupKind;
    // Walking down, a left chain bulges outwards with sign 4 and a right chain with sign 3. So
    // kind 2 is convex on both sides, 1 curves inwards on both, 3 is convex on the right alone and
    // 4 on the left alone.
    if (kind == 0 && leftSign != 0 && rightSign != 0)
    {
        if (leftSign == 3)
            kind = rightSign == 3 ? 3 : 1;
        else
            kind = rightSign == 3 ? 2 : 4;
    }
    // Opposite a convex chain, the new vertex must not lie beyond the line through that chain's
    // last edge. The test after this one is the mirror image.
    if (left && (kind == 2 || kind == 3) && m_right.Size() >= 2 &&
        Cross(m_right[m_right.Size() - 2], m_right.Back(), v) > 0.0f)
        return false;
    if (!left && (kind == 2 || kind == 4) && m_left.Size() >= 2 &&
        Cross(m_left[m_left.Size() - 2], m_left.Back(), v) < 0.0f)
        return false;
    m_leftSign = leftSign;
    m_rightSign = rightSign;
    m_groupKind = kind;
    chain.PushBack(v);
    return true;
}

// Cuts the group's outline again, preferring short diagonals. The old triangles wait in m_saved
// and come back when the new cut fails or covers a different area.
void QvxTessellator::RecutGroup()
{
    uint32_t start = m_groupStart;
    uint32_t end = m_triangles.Size();
    if (end <= start)
        return;
    auto area = [this](uint32_t from, uint32_t to) {
        double sum = 0.0;
        for (uint32_t t = from; t < to; ++t)
        {
            const QvxTessTriangle& tri = m_triangles[t];
            sum -= Cross(tri.v[0], tri.v[1], tri.v[2]);
        }
        return sum;
    };
    double before = area(start, end);
    m_saved.Resize(0);
    for (uint32_t t = start; t < end; ++t)
        for (uint32_t k = 0; k < 3; ++k)
            if (!m_saved.PushBack(m_triangles[t].v[k]))
                return;
    m_triangles.Resize(start);

    bool ok = true;
    if (m_groupKind == 2)
    {
        // Down the right chain and back up the left, leaving out the left copy of the apex: right
        // 0, 2, 4, 6 and left 0, 1, 3, 5 give 0, 2, 4, 6, 5, 3, 1.
        m_ring.Resize(0);
        for (uint32_t i = 0; i < m_right.Size(); ++i)
            m_ring.PushBack(m_right[i]);
        for (uint32_t i = m_left.Size(); i-- > 1;)
            m_ring.PushBack(m_left[i]);
        ok = CutConvexRing(true);
    }
    else
    {
        // Zipped from the apex down both chains.
        uint32_t nL = m_left.Size(), nR = m_right.Size();
        uint32_t li = 1, ri = 1;
        ok = EmitChecked(m_left[0], m_right[1], m_left[1]);
        while (ok && (li + 1 < nL || ri + 1 < nR))
        {
            uint32_t m = m_left[li], j = m_right[ri];
            bool canK = li + 1 < nL, canN = ri + 1 < nR;
            bool takeK;
            if (!canN)
                takeK = true;
            else if (!canK)
                takeK = false;
            else
            {
                uint32_t k = m_left[li + 1], n = m_right[ri + 1];
                // The edge m-j is the current front. Taking k makes j-k the next front and taking
                // n makes it m-n; when both fit, the shorter wins and a tie goes right. If neither
                // gives a proper triangle, the recut is abandoned.
                bool okK = Cross(m, j, k) < 0.0f;
                bool okN = Cross(m, j, n) < 0.0f;
                if (okK && okN)
                    takeK = Distance2(j, k) < Distance2(m, n);
                else if (okK || okN)
                    takeK = okK;
                else
                {
                    ok = false;
                    break;
                }
            }
            ok = EmitChecked(m, j, takeK ? m_left[li + 1] : m_right[ri + 1]);
            if (takeK)
                ++li;
            else
                ++ri;
        }
    }
    if (ok)
    {
        // Both cuts fill the same outline, so the doubled areas must agree within one part in ten
        // thousand: with before = 200, the difference may be about 0.02.
        double after = area(start, m_triangles.Size());
        double scale = before > 0.0 ? before : -before;
        ok = after - before <= scale * 1e-4 + 1e-12 && before - after <= scale * 1e-4 + 1e-12;
    }
    if (!ok)
    {
        m_triangles.Resize(start);
        for (uint32_t i = 0; i + 2 < m_saved.Size(); i += 3)
            m_triangles.PushBack(QvxTessTriangle{{m_saved[i], m_saved[i + 1], m_saved[i + 2]}});
    }
}

// One step of the monotone sweep. Everything above the stack's bottom element lies on one side,
// while the bottom may belong to the other. In checked mode a wrongly wound triangle clears *ok
// and stops the loop with the stack half processed, so the caller must give up. Unchecked, *ok is
// not written.
void QvxTessellator::RunStack(uint32_t v, bool last, bool checked, bool* ok)
{
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (checked)
        {
            if (!EmitChecked(a, b, c))
                *ok = false;
        }
        else
        {
            EmitTriangle(a, b, c);
        }
    };
    if (last)
    {
        // The final vertex fans over the whole stack. p is never the bottom element here, so its
        // flag gives the chain's side and thereby the winding.
        while (m_stack.Size() > 1 && *ok)
        {
            uint32_t p = m_stack.Back();
            m_stack.PopBack();
            uint32_t q = m_stack.Back();
            if (IsLeft(p))
                emit(v, p, q);
            else
                emit(v, q, p);
        }
        return;
    }
    if (m_stack.Size() == 0)
    {
        m_stack.PushBack(v);
        return;
    }
    uint32_t top = m_stack.Back();
    if (IsLeft(v) != IsLeft(top))
    {
        while (m_stack.Size() > 1 && *ok)
        {
            uint32_t p = m_stack.Back();
            m_stack.PopBack();
            uint32_t q = m_stack.Back();
            if (IsLeft(v))
                emit(v, q, p);
            else
                emit(v, p, q);
        }
        m_stack.Resize(0);
        m_stack.PushBack(top);
        m_stack.PushBack(v);
        return;
    }
    while (m_stack.Size() > 1 && *ok)
    {
        uint32_t t = m_stack.Back();
        uint32_t u = m_stack[m_stack.Size() - 2];
        // Only a strictly convex turn is cut off: a vertex in line with its neighbours
        // stays on the stack for the other side's fan, so that no triangle edge runs
        // along it.
        float turn = Cross(v, t, u);
        // For a left chain with u = (0,0) and v = (0,2), t = (-1,1) gives a turn of -2 and is cut
        // off, while t = (1,1) gives +2 and stays. The negated comparisons also stop on a NaN.
        if (IsLeft(t) ? !(turn < 0.0f) : !(turn > 0.0f))
            break;
        if (IsLeft(t))
            emit(v, t, u);
        else
            emit(v, u, t);
        m_stack.PopBack();
    }
    m_stack.PushBack(v);
}

void QvxTessellator::TriangulatePlain()
{
    uint32_t n = m_work.Size();
    if (n < 3)
        return;
    m_stack.Resize(0);
    ClearGroup();
    m_stack.PushBack(m_work[0]);
    m_stack.PushBack(m_work[1]);
    bool ok = true;
    for (uint32_t k = 2; k + 1 < n; ++k)
        RunStack(m_work[k], false, false, &ok);
    RunStack(m_work[n - 1], true, false, &ok);
    // EmitTriangle recuts a group when the next one begins, which never happens for the last
    // group, so it is handled here.
    if (m_regroupTriangles && m_left.Size() > 3 && m_right.Size() > 3 && m_groupKind >= 2)
        RecutGroup();
}

// Expects a convex ring ordered so that consecutive vertices give a negative cross; this is tested
// in checked mode alone. Fewer than three vertices succeed with no triangles.
bool QvxTessellator::CutConvexRing(bool checked)
{
    uint32_t n = m_ring.Size();
    if (n < 3)
        return true;
    auto at = [this, n](uint32_t i) { return m_ring[i % n]; };
    // Start at one end of the longest distance across the ring.
    float best = -1.0f;
    uint32_t start = 0;
    uint32_t j = 1;
    for (uint32_t i = 0; i < n; ++i)
    {
        if (j == i)
            j = (i + 1) % n;
        for (;;)
        {
            uint32_t next = (j + 1) % n;
            // j carries over from the previous i and advances while the distance does not shrink.
            // Stopping before i keeps equal distances from circling forever.
            if (next == i || !(Distance2(at(i), at(next)) >= Distance2(at(i), at(j))))
                break;
            j = next;
        }
        float d = Distance2(at(i), at(j));
        if (d > best)
        {
            best = d;
            start = i;
        }
    }
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (checked)
            return EmitChecked(a, b, c);
        if (Index(a) != Index(b) && Index(b) != Index(c) && Index(a) != Index(c))
            AppendTriangle(a, b, c);
        return true;
    };
    // In a ring of 5 with start = 0, f = 1 and b = 4, so the first triangle is 4, 0, 1. If the
    // forward diagonal is shorter, 4, 1, 2 follows and f becomes 2. One more triangle makes f and
    // b neighbours and ends the loop.
    uint32_t f = (start + 1) % n;
    uint32_t b = (start + n - 1) % n;
    if (!emit(at(b), at(start), at(f)))
        return false;
    while ((f + 1) % n != b)
    {
        uint32_t nf = (f + 1) % n;
        uint32_t nb = (b + n - 1) % n;
        if (Distance2(at(b), at(nf)) <= Distance2(at(nb), at(f)))
        {
            if (!emit(at(b), at(f), at(nf)))
                return false;
            f = nf;
        }
        else
        {
            if (!emit(at(nb), at(b), at(f)))
                return false;
            b = nb;
        }
    }
    return true;
}

// False leaves the cleanup to TriangulatePiece. Two convex sides become one ring; other shapes are
// zipped through RunStack in checked mode, which bypasses EmitTriangle and so forms no groups.
bool QvxTessellator::TriangulateQuality()
{
    uint32_t n = m_work.Size();
    if (n < 3)
        return false;
    m_left.Resize(0);
    m_right.Resize(0);
    for (uint32_t i = 0; i < n; ++i)
        (IsLeft(m_work[i]) ? m_left : m_right).PushBack(m_work[i]);
    if (m_left.Size() < 2 || m_right.Size() < 2)
        return false;

    // Each side, from the piece's top to its bottom, must turn one way only.
    uint32_t top = m_work[0];
    uint32_t bottom = m_work[n - 1];
    auto convex = [&](const Pages<uint32_t, 256>& side, bool leftSide) {
        uint32_t older = kNone, newer = kNone;
        // A repeated vertex is skipped, since it would make older and newer equal and hide the
        // next real turn.
        auto feed = [&](uint32_t v) {
            v = Index(v);
            if (v == newer)
                return true;
            if (older != kNone)
            {
                float c = Cross(older, newer, v);
                if (leftSide ? c < 0.0f : c > 0.0f)
                    return false;
            }
            older = newer;
            newer = v;
            return true;
        };
        if (!feed(top))
            return false;
        for (uint32_t i = 0; i < side.Size(); ++i)
            if (!feed(side[i]))
                return false;
        return feed(bottom);
    };

    if (convex(m_left, true) && convex(m_right, false))
    {
        m_ring.Resize(0);
        auto push = [this](uint32_t v) {
            v = Index(v);
            if (m_ring.Size() == 0 || m_ring.Back() != v)
                m_ring.PushBack(v);
        };
        // Repeats are dropped where the sides meet: right 0, 2, 4 and left 0, 1, 3, 4 give 0, 2,
        // 4, 3, 1, 0, and the closing 0 is popped.
        for (uint32_t i = 0; i < m_right.Size(); ++i)
            push(m_right[i]);
        for (uint32_t i = m_left.Size(); i-- > 0;)
            push(m_left[i]);
        while (m_ring.Size() > 1 && m_ring.Back() == m_ring[0])
            m_ring.PopBack();
        CutConvexRing(false);
        return true;
    }

    // Zip the two sides with the stack, preferring the shorter new diagonal.
    m_stack.Resize(0);
    uint32_t nL = m_left.Size(), nR = m_right.Size();
    m_stack.PushBack(m_left[0]);
    uint32_t li = 1, ri = Index(m_right[0]) == Index(m_left[0]) ? 1 : 0;
    bool takenRight = false;
    uint32_t m = m_left[0], j = kNone;
    uint32_t remaining = (nL - li) + (nR - ri);
    bool ok = true;
    while (remaining > 0)
    {
        bool haveL = li < nL, haveR = ri < nR;
        bool takeLeft;
        // Until a right vertex is taken, j is kNone and must not reach Cross, so the lower vertex
        // index goes first.
        if (!takenRight)
            takeLeft = haveL && (!haveR || Index(m_left[li]) < Index(m_right[ri]));
        else if (!haveL)
            takeLeft = false;
        else if (!haveR)
            takeLeft = true;
        else
        {
            uint32_t k = m_left[li], nn = m_right[ri];
            bool okK = Cross(m, j, k) <= 0.0f;
            bool okN = Cross(m, j, nn) <= 0.0f;
            if (okK && okN)
            {
                // Both candidates fit the front m-j, so each is now held against the edge the
                // other side would take: k must not lie beyond j-nn, nor nn beyond m-k.
                okK = Cross(j, nn, k) <= 0.0f;
                okN = Cross(m, k, nn) >= 0.0f;
            }
            if (okK && okN)
                takeLeft = Distance2(j, k) < Distance2(m, nn);
            else if (okK || okN)
                takeLeft = okK;
            else
                return false;
        }
        uint32_t v = takeLeft ? m_left[li++] : m_right[ri++];
        if (takeLeft)
            m = v;
        else
        {
            j = v;
            takenRight = true;
        }
        --remaining;
        RunStack(v, remaining == 0, true, &ok);
        if (!ok)
            return false;
    }
    return true;
}
