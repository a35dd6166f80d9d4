#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "loader/image/QvxTexture.h"

class QvxImage;
class VMemoryHeap;

// What an image resource is used for: the low byte of its type code.
enum QvxImageUse : uint32_t
{
    kQvxImageUseBitmap = 1,
    kQvxImageUseGradient = 2,
    // Images the exporter tool made (ids of type 6, font textures): 8-bit textures.
    kQvxImageUseExporter = 3,
};

// What GetKind answers.
enum QvxImageInfoKind : uint32_t
{
    kQvxImageInfoHolder = 0,
    kQvxImageInfoSubImage = 1,
    kQvxImageInfoTexture = 2,
};

// An image as the renderer sees it: its size and format, and the renderer's texture of
// it, made on first use. Counted without interlocking: an image info is made by one
// thread and then used by the thread that displays.
class QvxImageInfo : public VRefCountedPlain
{
public:
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    // The memory the pixels take.
    virtual uint32_t GetBytes() = 0;
    // The texture (no reference added: the info keeps it), or null.
    virtual QvxTexture* GetTexture(QvxTextureFactory* renderer) = 0;
    // A new info with one reference for that rectangle of this image, in `heap` (the
    // global heap when null); null when memory could not be had.
    virtual QvxImageInfo* CreateSubImage(const QvxImageRect& rect, VMemoryHeap* heap);
    // The rectangle of the image inside its texture.
    virtual QvxImageRect GetRect();
    virtual uint32_t GetKind() = 0;
    virtual uint32_t GetId() = 0;
    // The image (no reference added), or null.
    virtual QvxImage* GetImage() = 0;
    virtual uint32_t GetFormat() { return 0; }
    // The info a sub-image is cut from; null for the others.
    virtual QvxImageInfo* GetParent() { return nullptr; }

    // Ids of image infos come from one counter for the process; the first is 1.
    static uint32_t NextId();

protected:
    ~QvxImageInfo() override = default;
};

// The base of infos that hold a renderer texture: it listens to the texture and lets it
// go when the texture goes away.
class QvxTextureImageInfo : public QvxImageInfo
{
public:
    QvxTexture* GetTexture(QvxTextureFactory* renderer) override;
    uint32_t GetKind() override { return kQvxImageInfoTexture; }

protected:
    QvxTextureImageInfo() : m_listener(this) {}
    // Holds a reference to the texture and listens to it.
    explicit QvxTextureImageInfo(QvxTexture* texture);
    ~QvxTextureImageInfo() override;

    virtual void OnTextureEvent(uint32_t code);
    virtual bool Reupload() { return false; }
    // Stops listening and lets the texture go.
    void DropTexture();

    QvxTexture* m_texture = nullptr;
    uint32_t m_usage = 1;

private:
    class Listener : public QvxTextureListener
    {
    public:
        explicit Listener(QvxTextureImageInfo* owner) : m_owner(owner) {}
        void OnTextureEvent(uint32_t code) override { m_owner->OnTextureEvent(code); }
        bool Reupload() override { return m_owner->Reupload(); }

    private:
        QvxTextureImageInfo* m_owner;
    };

protected:
    Listener m_listener;
};

// The info of one image: it keeps the image and makes the renderer's texture of it on
// first use, or holds a texture that was made at once. A holder may drop its image once
// the texture exists, and then stands on the texture alone.
class QvxImageHolder : public QvxTextureImageInfo
{
public:
    // Each takes a reference on the image or texture; width and height 0 stand for the
    // image's own.
    QvxImageHolder(QvxImage* image, bool releaseAfterUpload);
    QvxImageHolder(QvxImage* image, uint32_t width, uint32_t height, bool releaseAfterUpload);
    QvxImageHolder(QvxTexture* texture, uint32_t width, uint32_t height);

    uint32_t GetWidth() override;
    uint32_t GetHeight() override;
    uint32_t GetBytes() override;
    QvxTexture* GetTexture(QvxTextureFactory* renderer) override;
    uint32_t GetKind() override { return kQvxImageInfoHolder; }
    uint32_t GetId() override { return m_id; }
    QvxImage* GetImage() override { return m_image; }
    uint32_t GetFormat() override;

    // A new usage (not 0) different from the current one drops the texture, so that the
    // next GetTexture makes one for it. Nothing happens to a holder without an image.
    void SetUsage(uint32_t usage);
    uint32_t GetUsage() const { return m_usage; }
    bool ReleasesAfterUpload() const { return m_releaseAfterUpload; }

protected:
    ~QvxImageHolder() override;

    void OnTextureEvent(uint32_t code) override;
    bool Reupload() override;

private:
    QvxImage* m_image = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_releaseAfterUpload = false;
    uint32_t m_id;
};

// A rectangle of another image info (a bitmap inside a packed texture). It draws with its
// parent's texture and answers the parent's size and format.
class QvxSubImageInfo : public QvxImageInfo
{
public:
    // Holds a reference to the parent.
    QvxSubImageInfo(QvxImageInfo* parent, const QvxImageRect& rect);

    uint32_t GetWidth() override { return m_parent->GetWidth(); }
    uint32_t GetHeight() override { return m_parent->GetHeight(); }
    uint32_t GetBytes() override { return 0; }
    QvxTexture* GetTexture(QvxTextureFactory* renderer) override { return m_parent->GetTexture(renderer); }
    // The rectangle is taken relative to this one's.
    QvxImageInfo* CreateSubImage(const QvxImageRect& rect, VMemoryHeap* heap) override;
    QvxImageRect GetRect() override { return m_rect; }
    uint32_t GetKind() override { return kQvxImageInfoSubImage; }
    uint32_t GetId() override { return m_id; }
    QvxImage* GetImage() override { return m_parent->GetImage(); }
    uint32_t GetFormat() override { return m_parent->GetFormat(); }
    QvxImageInfo* GetParent() override { return m_parent; }

protected:
    ~QvxSubImageInfo() override;

private:
    QvxImageInfo* m_parent;
    QvxImageRect m_rect;
    uint32_t m_id;
};
