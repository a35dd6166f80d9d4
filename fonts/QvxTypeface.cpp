/*
 * Holds the fallback answers of the typeface base class and the formatter that turns character
 * codes into a short text of hexadecimal ranges. The formatter gathers runs of consecutive codes,
 * sorts and merges them, then prints the first few through a fixed buffer.
 */
#include "fonts/QvxTypeface.h"

#include <algorithm>
#include <cstring>

#include "kernel/containers/VArray.h"
#include "kernel/text/VMessageFormatter.h"
#include "kernel/text/VString.h"
#include "render/shape/QvxShapeBase.h"

void QvxTypeface::CodeRangesText(VString* out) const
{
    out->Clear();
}

void QvxTypeface::GlyphOutlineBoundsOf(int32_t glyph, const QvxShapeBase* shape, VRectF* out) const
{
    (void)glyph;
    // The shape must not be null here.
    shape->ComputeBound(out);
}

VRectF* QvxTypeface::MissingGlyphBounds(VRectF* rect)
{
    rect->left = 0.0f;
    rect->top = 0.0f;
    rect->right = kQvxMissingGlyphWidth;
    rect->bottom = kQvxMissingGlyphHeight;
    return rect;
}

namespace
{
struct CodeRun
{
    uint32_t first;
    uint32_t last;
};

constexpr uint32_t kMaxPrintedRanges = 5;
constexpr size_t kRangeTextSize = 512;
} // namespace

void Qvx_FormatCodeRanges(const uint16_t* codes, uint32_t count, VString* out)
{
    out->Clear();
    VArray<CodeRun> runs;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t code = codes[i];
        // Codes are widened to 32 bits, so 0xFFFF + 1 does not wrap to 0. The input 0x41, 0x42,
        // 0x61, 0x41 gives three runs, which sorting and merging turn into "0x41-0x42, 0x61".
        if (!runs.IsEmpty() && runs.Back().last + 1 == code)
            runs.Back().last = code;
        else if (!runs.PushBack(CodeRun{code, code}))
            return;
    }
    std::sort(runs.begin(), runs.end(), [](const CodeRun& a, const CodeRun& b) { return a.first < b.first; });

    // Merge in place: runs that touch or overlap the one before become part of it.
    uint32_t merged = 0;
    for (uint32_t i = 0; i < runs.Size(); ++i)
    {
        // The larger end is kept because a run may lie wholly inside the one before it.
        if (merged > 0 && runs[i].first <= runs[merged - 1].last + 1)
            runs[merged - 1].last = std::max(runs[merged - 1].last, runs[i].last);
        else
            runs[merged++] = runs[i];
    }

    char text[kRangeTextSize];
    size_t length = 0;
    auto append = [&](const char* piece, size_t pieceLength) {
        // Cuts a piece to the room left, keeping one byte for the terminator.
        pieceLength = std::min(pieceLength, sizeof text - 1 - length);
        std::memcpy(text + length, piece, pieceLength);
        length += pieceLength;
    };
    for (uint32_t i = 0; i < merged; ++i)
    {
        // Reached only when a sixth range exists, so exactly five print without the note.
        if (i == kMaxPrintedRanges)
        {
            append(" (truncated)", 12);
            break;
        }
        if (i > 0)
            append(", ", 2);
        char piece[64];
        size_t pieceLength =
            runs[i].first == runs[i].last
                ? VMessageFormatter::Format(piece, "0x{0:x}", runs[i].first)
                : VMessageFormatter::Format(piece, "0x{0:x}-0x{1:x}", runs[i].first, runs[i].last);
        append(piece, std::min(pieceLength, sizeof piece - 1));
    }
    text[length] = '\0';
    out->Assign(text, ptrdiff_t(length));
}
