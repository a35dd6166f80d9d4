#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

struct QvxImageDesc;

// The textures of the host renderer, as far as the loader's images make and fill them.
// The renderer (render/QvxRenderer.h) is the factory; the loader never sees more of it.

// A rectangle of pixels: left and top inclusive, right and bottom exclusive.
struct QvxImageRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const QvxImageRect& other) const
    {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const QvxImageRect& other) const { return !(*this == other); }
};

// What a texture tells the objects that listen to it.
enum QvxTextureEvent : uint32_t
{
    // The texture's pixels are gone (the device was reset); a listener that still has the
    // image loads it again when asked to reupload.
    kQvxTextureContentLost = 1,
    // The texture is going away; listeners must let it go.
    kQvxTextureDestroyed = 2,
};

// Told of a texture's events. A listener registers with one texture and unregisters
// before it lets the texture go.
class QvxTextureListener
{
public:
    virtual ~QvxTextureListener() = default;
    virtual void OnTextureEvent(uint32_t code) = 0;
    // Loads the image into the texture again; false when there is nothing to load.
    virtual bool Reupload() = 0;
};

// A texture of the host renderer. Held with interlocked references: image infos on
// loading threads make them, the displaying thread draws with them.
class QvxTexture : public VRefCounted
{
public:
    // Fills the texture from an image (all its mip levels); the usage word tells the
    // renderer how the texture is used (1 for ordinary bitmaps, 0 for shared packed
    // textures). False when the renderer cannot take the image.
    virtual bool Upload(const QvxImageDesc& image, uint32_t usage) = 0;
    virtual void AddListener(QvxTextureListener* listener) = 0;
    virtual void RemoveListener(QvxTextureListener* listener) = 0;

    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
    // The renderer's id of the texture, as DrawTexturedCells takes it.
    virtual uint32_t GetTextureId() const = 0;
    // Where the uploaded image lies inside the texture (a renderer may round sizes up).
    virtual QvxImageRect GetImageRect() const = 0;

protected:
    ~QvxTexture() override = default;
};

// Makes the textures that images upload into: the host renderer.
class QvxTextureFactory : public VRefCounted
{
public:
    // A new empty texture with one reference, or null.
    virtual QvxTexture* CreateTexture() = 0;

protected:
    ~QvxTextureFactory() override = default;
};
