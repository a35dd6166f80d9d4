#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VContainerPolicies.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/text/VString.h"

class QvxPathStyledShape;

// An inline image of a text: made by the HTML reader for an IMG element (source, id,
// size, spaces and alignment) or for an image substitution, and completed by the text
// field that resolves its drawing. Counted without interlocking: it belongs to the thread
// of its movie. Character formats hold it and compare and hash it by its element values.
class QvxTextImage : public VRefCountedPlain
{
public:
    enum Alignment : uint8_t
    {
        kBaseline = 0,
        kRight = 1,
        kLeft = 2,
    };

    QvxTextImage() = default;
    QvxTextImage(const QvxTextImage&) = delete;
    QvxTextImage& operator=(const QvxTextImage&) = delete;

    // Equal sources and ids (byte for byte), spaces, index and alignment.
    bool SameImageAs(const QvxTextImage& other) const;
    // The hash that character formats fold in: spaces, index and alignment, then the
    // texts without regard to case.
    uint32_t Hash() const;

    // The picture drawn for the image (one reference, released with the image); set by
    // the text field that resolves the image, null until then.
    QvxPathStyledShape* drawing = nullptr;
    float baseLineX = 0.0f;  // twips
    float baseLineY = 0.0f;
    int32_t width = 0;       // twips
    int32_t height = 0;
    VMatrix2D placement;
    VStringInOwnerHeap source;
    VStringInOwnerHeap id;
    int32_t verticalSpace = 0;    // twips
    int32_t horizontalSpace = 0;
    int32_t index = -1;
    uint8_t alignment = kBaseline;

protected:
    ~QvxTextImage() override;
};

// The images of a text field's image substitutions that scripts gave an id, by id (exact
// bytes), one reference each.
class QvxTextImageIdTable : public VHeapObject
{
public:
    VHashSet<VString, QvxTextImage*, VHashTraits<VString>, VCountedPtrTraits<QvxTextImage>> images;
};
