#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

class QvxTextImage;

// The tags and attribute names of the HTML of text fields, matched without regard to
// case by binary search over their whole names.
struct QvxHtmlTagEntry
{
    enum : uint16_t
    {
        kEmptyElement = 0x100,
    };
    enum Id : uint16_t
    {
        kA = 0,
        kB = 1,
        kBr = 2,
        kFont = 3,
        kI = 4,
        kImg = 5,
        kLi = 6,
        kP = 7,
        kSpan = 8,
        kTab = 9,
        kTextFormat = 10,
        kU = 11,
    };
    const char* name;
    uint16_t id;
    uint16_t flags;
};

struct QvxHtmlAttrEntry
{
    enum Id : uint16_t
    {
        kAlign = 12,
        kAlpha = 13,
        kBaseline = 14,
        kBlockIndent = 15,
        kClass = 16,
        kColor = 17,
        kFace = 18,
        kHeight = 19,
        kHref = 20,
        kHSpace = 21,
        kId = 22,
        kIndent = 23,
        kKerning = 24,
        kLeading = 25,
        kLeftMargin = 26,
        kLetterSpacing = 27,
        kRightMargin = 28,
        kSrc = 29,
        kSize = 30,
        kTarget = 31,
        kTabStops = 32,
        kVSpace = 33,
        kWidth = 34,
        kLeft = 35,
        kRight = 36,
        kCenter = 37,
        kJustify = 38,
    };
    const char* name;
    uint16_t id;
};

namespace QvxHtmlTables
{
// Null when the name is not in the table.
const QvxHtmlTagEntry* FindTag(const char16_t* name, uint32_t length);
const QvxHtmlAttrEntry* FindAttr(const char16_t* name, uint32_t length);
} // namespace QvxHtmlTables

// One IMG element read by the import, for the text field to resolve: the image with its
// values (twips) and the id of the paragraph that holds it.
class QvxHtmlImageRef
{
public:
    QvxHtmlImageRef() = default;
    QvxHtmlImageRef(const QvxHtmlImageRef& other);
    QvxHtmlImageRef& operator=(const QvxHtmlImageRef& other);
    ~QvxHtmlImageRef();

    QvxTextImage* image = nullptr;  // counted
    VString source;
    VString id;
    int32_t width = 0;
    int32_t height = 0;
    int32_t verticalSpace = 0;
    int32_t horizontalSpace = 0;
    int32_t paragraphId = -1;
    uint8_t alignment = 0;  // 0 baseline, 1 right, 2 left
};
