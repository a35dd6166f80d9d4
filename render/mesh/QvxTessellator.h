#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VPointF.h"

class QvxFlatPathSet;

struct QvxTessTriangle
{
    uint32_t v[3];
};

// Turns the fill outlines of a flattened path set into y-monotone pieces of one fill
// style each over one shared list of output vertices, and cuts pieces into triangles.
//
// A scan-beam sweep in the direction of increasing y: every distinct y of the input is a
// scan line; inside a beam between two scan lines the crossing edges (chains of a path's
// y-monotone runs) are straight and ordered by x, and where two of them swap order their
// crossing becomes an extra scan line. Per-style counters and the fill rule give each
// region between neighbouring chains its style; where several styles overlap the highest
// style number wins. Every region of a visible style grows a piece.
//
// Pieces. At every emitted scan line the boundaries (chains whose two region styles
// differ) of the line above and of the line below are laid out along the line; those at
// the same x share one vertex. A region whose two boundaries reach the line where the
// region below continues with the same style keeps its piece when its left and right
// ends do not move left along the line (so each side stays ordered by y, then x);
// everywhere else (regions that end, start, merge, split, or widen to the left) the
// pieces above are closed along the line and new pieces start below it. Every piece that
// touches the line receives every vertex of the line inside its span, so neighbouring
// pieces share their edges exactly (no vertex of one lies inside an edge of another)
// and the triangles of all pieces form one conforming mesh.
//
// A piece whose two sides run through the same vertices (a region of no width, such as
// between a path and its exact copy) is dropped.
//
// A piece's vertex entries are the vertex index with kLeftSide set for its left side;
// they are appended in sweep order (by y, then by x), so the first entry is its top and
// the last its bottom; an entry never repeats the one before it.
//
// Input hygiene: points that are not finite are left out of their path, coordinates are
// clamped to +-kCoordinateLimit, and fill style numbers above kMaxStyle count as no fill,
// so hostile input costs neither memory nor undefined arithmetic. Output vertex indices
// stay below kLeftSide; a run that cannot get memory (or would pass that many vertices)
// ends with no vertices and no pieces and reports Failed().
//
// Memory is accounted under statistics id 133 "Tessellator" in the heap that owns the
// tessellator; every run keeps the pages of the last one.
class QvxTessellator : public VHeapObject
{
public:
    static constexpr uint32_t kLeftSide = 0x40000000u;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr float kCoordinateLimit = 1.0e10f;
    static constexpr int32_t kMaxStyle = 0xFFFFF;

    QvxTessellator();
    ~QvxTessellator() override;

    // Options, set before each run.
    bool m_evenOdd = false;               // clear: non-zero winding rule per style
    bool m_allowRotation = true;          // the sweep may run along x
    bool m_regroupTriangles = true;       // re-cut fans of the plain triangulation
    bool m_qualityTriangulation = true;   // try short diagonals first
    // A run that would make this many output vertices stops and fails: meshes index
    // their vertices with 16 bits, so a larger result would be dropped anyway, and the
    // limit bounds the work that a hostile shape full of crossings can cause.
    uint32_t m_vertexLimit = 0xFFFF;

    void Reset();
    // Reset, AddPaths, Process.
    void Tessellate(const QvxFlatPathSet& paths, int32_t styleOffset);
    // Adds every path whose two fills differ; a style is the fill index plus the offset,
    // 0 meaning no fill.
    void AddPaths(const QvxFlatPathSet& paths, int32_t styleOffset);
    void Process();

    // Sorts the pieces by ascending style so that each style's pieces follow each other.
    void SortPiecesByStyle();
    // Cuts one piece into triangles, which replace the triangle list.
    void TriangulatePiece(uint32_t piece);

    uint32_t VertexCount() const { return m_vertices.Size(); }
    VPointF Vertex(uint32_t i) const { return m_vertices[i]; }
    uint32_t PieceCount() const { return m_pieces.Size(); }
    int32_t PieceStyle(uint32_t piece) const { return m_pieces[piece].style; }
    uint32_t PieceEntryCount(uint32_t piece) const { return m_pieces[piece].entryCount; }
    uint32_t PieceFirstEntry(uint32_t piece) const { return m_pieces[piece].firstEntry; }
    uint32_t EntryValue(uint32_t entry) const { return m_entries[entry].value; }
    uint32_t EntryNext(uint32_t entry) const { return m_entries[entry].next; }
    uint32_t TriangleCount() const { return m_triangles.Size(); }
    const QvxTessTriangle& Triangle(uint32_t i) const { return m_triangles[i]; }

    bool IsRotated() const { return m_rotated; }
    bool Failed() const { return m_failed; }
    int32_t HighestStyle() const { return m_highestStyle; }

    size_t GetMemoryUsed() const;
    void ReleaseMemory();

private:
    struct InputPath
    {
        uint32_t first, last;
        int32_t leftStyle, rightStyle;
    };
    // A segment holds copies of its two points: the sweep reads them for every chain on
    // every scan line, and the points no longer move once the chains are built.
    struct Segment
    {
        VPointF upper, lower;
        float dxdy;
        uint32_t next;
    };
    struct Chain
    {
        Segment segment;  // a copy of the segment the chain is on
        float topY;
        float xTop, xBottom;
        int32_t direction;
        int32_t style0, style1;
        int32_t leftStyle, rightStyle;
        uint32_t flags;
        uint32_t beamIndex;  // its place in the beam's segment columns (crossing beams)
    };
    // An input point by height: the sort of the scan lines compares the copies of the
    // heights, not the points through the page table.
    struct ScanPoint
    {
        float y;
        uint32_t index;
    };
    struct Intersection
    {
        Chain* first;
        Chain* second;
        float y;
    };
    struct Piece
    {
        uint32_t firstEntry, lastEntry;
        uint32_t lastValue;
        uint32_t entryCount;
        int32_t style;
    };
    struct PieceEntry
    {
        uint32_t value, next;
    };
    // A boundary of an emitted scan line: the chain, the piece and style of the region
    // to its right, its x on the line and the vertex cluster it falls in.
    struct Boundary
    {
        Chain* chain;
        uint32_t piece;
        int32_t style;
        float x;
        uint32_t cluster;
    };
    struct Cluster
    {
        float x;
        uint32_t vertex;
        uint32_t previousFirst, previousCount;
        uint32_t currentFirst, currentCount;
    };
    struct Gap
    {
        uint32_t left, right;  // clusters
        int32_t style;
        uint32_t piece;
        uint32_t overlaps;
        uint32_t partner;
    };

    enum : uint32_t
    {
        kEnded = 2,
        kBoundary = 4,
        kStartsHere = 8,
    };

    template <class T, uint32_t N>
    using Pages = VPagedArray<T, N, 16, VOwnerStorage<133>>;
    template <class T>
    using List = VArray<T, VElementTraits<T>, VOwnerStorage<133>, VArrayGrowOnlySizing>;

    void AddPath(const QvxFlatPathSet& set, uint32_t pathIndex, int32_t styleOffset);
    int32_t MapStyle(int32_t fill, int32_t offset) const;
    void ChooseSweepAxis();
    // Sorts the scan lines by height; false when the scratch list could not be had.
    bool SortScanLinesByRadix();
    bool BuildChains();
    void Sweep();
    void UpdateBeam(float y, float yNext, bool* added, bool* ended);
    void FindCrossings(float topY, float bottomY);
    void ProcessIntersections(float topY, float bottomY);
    void FindBeamStyleRange();
    void ComputeRegionStyles(List<Chain*>& list);
    // Recomputes the styles of the chains at [from, to) of the list; those outside keep
    // theirs, which must hold for this order.
    void ComputeRegionStyles(List<Chain*>& list, uint32_t from, uint32_t to);
    // With a moved range, the last emitted line was made from the same chains in the
    // same order but for those at [movedLow, movedHigh].
    void EmitScanLine(float y, List<Chain*>& list, bool atBeamTop, uint32_t movedLow = kNone, uint32_t movedHigh = 0);
    void EmitQuietLine(float y);
    // The steps of EmitScanLine; false when the tessellation failed.
    bool PlaceBoundaries(float y, List<Chain*>& list, bool atBeamTop);
    bool PlaceBoundariesAfterSwaps(float y, List<Chain*>& list, uint32_t low, uint32_t high);
    // The window's boundaries into clusters, their gaps matched to the line above,
    // vertices placed and pieces continued, ended and started.
    bool JoinWindow(float y);
    bool ClusterBoundaries();
    bool CollectGaps();
    void MatchGaps();
    bool PlaceClusterVertices(float y);
    void ContinueOrEndPieces();
    bool StartPieces();
    bool StyleVisible(int32_t style) const;
    bool GapContinues(uint32_t aboveGap) const;
    static float SegmentXAt(const Segment& s, float y);
    // m_beamX[i] = SegmentXAt of column i at y, for every column.
    void BeamXAt(float y);
    static float ChainXAt(const Chain& c, float y) { return SegmentXAt(c.segment, y); }
    uint32_t AddVertex(float x, float y);
    uint32_t NewPiece(int32_t style);
    void AppendEntry(uint32_t piece, uint32_t value);
    void DropEmptyPieces();
    void Fail() { m_failed = true; }

    // Triangulation (QvxMonotoneTriangulation.cpp).
    void CollectEntries(uint32_t piece);
    bool TriangulateQuality();
    void TriangulatePlain();
    void RunStack(uint32_t v, bool last, bool checked, bool* ok);
    bool EmitChecked(uint32_t a, uint32_t b, uint32_t c);
    void EmitTriangle(uint32_t a, uint32_t b, uint32_t c);
    void AppendTriangle(uint32_t a, uint32_t b, uint32_t c);
    float Cross(uint32_t a, uint32_t b, uint32_t c) const;
    float Distance2(uint32_t a, uint32_t b) const;
    bool CutConvexRing(bool checked);
    bool GroupAccepts(uint32_t v, bool left);
    void RecutGroup();
    void ClearGroup();

    // Input and sweep.
    Pages<VPointF, 1024> m_points;
    Pages<InputPath, 64> m_paths;
    Pages<Segment, 1024> m_segments;
    Pages<Chain, 64> m_chains;
    List<ScanPoint> m_scanLines;
    List<ScanPoint> m_scanScratch;  // the other half of the scan lines' radix sort
    Pages<Intersection, 64> m_intersections;
    List<float> m_lineY;
    List<Chain*> m_sortedChains;
    List<Chain*> m_active;
    List<Chain*> m_inBeam;
    List<Chain*> m_snapshot;
    List<float> m_groupX;  // the snapshot's chains' x just below a group of crossings
    // In a beam with crossings, the segments of its chains as columns (upper x and y,
    // slope, lower x and y, smaller and larger x, by beamIndex), so that every chain's x
    // at one height is found in one plain loop; the x values, and the beamIndex of each
    // snapshot place.
    List<float> m_beamUx, m_beamUy, m_beamSlope, m_beamLx, m_beamLy, m_beamMinX, m_beamMaxX, m_beamX;
    List<uint32_t> m_beamOrder;
    List<int32_t> m_counters;
    List<uint8_t> m_visible;
    List<Boundary> m_previous;
    List<Boundary> m_current;
    List<float> m_lineX;  // the current boundaries' x on the line before ordering
    // The stretch of both lists that the steps of EmitScanLine work on.
    Boundary* m_windowPrevious = nullptr;
    Boundary* m_windowCurrent = nullptr;
    uint32_t m_windowPreviousCount = 0;
    uint32_t m_windowCurrentCount = 0;
    // How many boundaries at the start of both lists PlaceBoundariesAfterSwaps carried
    // over from the line above (0 after PlaceBoundaries).
    uint32_t m_steadyPrefix = 0;
    // Whether the last emitted line's boundaries are the boundary chains of the active
    // list in its order, and what UpdateBeam saw of them (see EmitQuietLine).
    bool m_previousIsActive = false;
    bool m_quietSeparated = false;
    uint32_t m_quietBoundaries = 0;
    uint32_t m_quietFirst = kNone;
    uint32_t m_quietLast = kNone;
    List<Cluster> m_clusters;
    List<Gap> m_aboveGaps;
    List<Gap> m_belowGaps;
    List<uint32_t> m_histogramX;
    List<uint32_t> m_histogramY;

    // Output.
    Pages<VPointF, 1024> m_vertices;
    Pages<Piece, 64> m_pieces;
    Pages<PieceEntry, 1024> m_entries;
    Pages<QvxTessTriangle, 1024> m_triangles;

    // Triangulation work lists: the piece's entries, the stack, the two sides (also the
    // two chains of a regroup group) and the ring.
    Pages<uint32_t, 256> m_work;
    Pages<uint32_t, 256> m_stack;
    Pages<uint32_t, 256> m_left;
    Pages<uint32_t, 256> m_right;
    Pages<uint32_t, 256> m_ring;
    // The triangles of a regroup group while it is re-cut, to be put back if the new
    // cut is not sound.
    Pages<uint32_t, 256> m_saved;

    bool m_rotated = false;
    bool m_failed = false;
    float m_minX, m_minY, m_maxX, m_maxY;
    float m_epsX = 0.0f, m_epsY = 0.0f;
    int32_t m_beamLow = 0x3fffffff, m_beamHigh = 0;
    bool m_beamRangeKnown = false;
    bool m_inBeamInOrder = false;
    int32_t m_highestStyle = 0;
    float m_lastX = -1e30f, m_lastY = -1e30f;
    uint32_t m_nextChain = 0;

    // Regroup state of the plain triangulation.
    uint32_t m_groupStart = 0;
    int m_groupKind = 0;
    int m_leftSign = 0, m_rightSign = 0;
};
