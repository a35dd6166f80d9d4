/*
 * Gives the renderer a view of an image, a texture or a rectangle of another info. A holder
 * creates its texture on the first GetTexture, uploads the pixels and then listens for events that
 * make the texture useless. Dropping the texture lets a later GetTexture build a new one, as long
 * as the holder still has its image. Sub-images own no texture and pass requests on to their
 * parent, which they keep alive with a reference.
 */
#include "loader/image/QvxImageInfo.h"

#include <atomic>
#include <cstdint>

#include "loader/image/QvxImage.h"

namespace
{
// Rectangles come from files; a sum past the 32-bit range is held at its end.
int32_t Offset(int32_t value, int32_t by)
{
    // The sum is formed in 64 bits, so it cannot overflow: 2147483640 + 100 is held at 2147483647.
    int64_t sum = int64_t(value) + by;
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return int32_t(sum);
}
}

uint32_t QvxImageInfo::NextId()
{
    static std::atomic<uint32_t> s_lastId{0};
    // fetch_add returns the value before the addition, hence the + 1. Relaxed order is enough
    // because only distinct numbers are needed, not any ordering of other memory.
    return s_lastId.fetch_add(1, std::memory_order_relaxed) + 1;
}

QvxImageInfo* QvxImageInfo::CreateSubImage(const QvxImageRect& rect, VMemoryHeap* heap)
{
    if (heap)
        return new (heap) QvxSubImageInfo(this, rect);
    return new QvxSubImageInfo(this, rect);
}

QvxImageRect QvxImageInfo::GetRect()
{
    return QvxImageRect{0, 0, int32_t(GetWidth()), int32_t(GetHeight())};
}

// --- QvxTextureImageInfo ------------------------------------------------------------

QvxTextureImageInfo::QvxTextureImageInfo(QvxTexture* texture) : m_texture(texture), m_listener(this)
{
    if (m_texture)
    {
        m_texture->AddRef();
        m_texture->AddListener(&m_listener);
    }
}

QvxTextureImageInfo::~QvxTextureImageInfo()
{
    DropTexture();
}

QvxTexture* QvxTextureImageInfo::GetTexture(QvxTextureFactory* renderer)
{
    (void)renderer;
    return m_texture;
}

// The member is cleared before the outside calls, so a nested call finds null and cannot release
// the texture twice.
void QvxTextureImageInfo::DropTexture()
{
    QvxTexture* texture = m_texture;
    if (!texture)
        return;
    m_texture = nullptr;
    texture->RemoveListener(&m_listener);
    texture->Release();
}

void QvxTextureImageInfo::OnTextureEvent(uint32_t code)
{
    if (code == kQvxTextureDestroyed)
        DropTexture();
}

// --- QvxImageHolder -----------------------------------------------------------------

QvxImageHolder::QvxImageHolder(QvxImage* image, bool releaseAfterUpload)
    : QvxImageHolder(image, 0, 0, releaseAfterUpload)
{
}

QvxImageHolder::QvxImageHolder(QvxImage* image, uint32_t width, uint32_t height, bool releaseAfterUpload)
    : m_image(image), m_width(width), m_height(height), m_releaseAfterUpload(releaseAfterUpload), m_id(NextId())
{
    if (m_image)
        m_image->AddRef();
}

QvxImageHolder::QvxImageHolder(QvxTexture* texture, uint32_t width, uint32_t height)
    : QvxTextureImageInfo(texture), m_width(width), m_height(height), m_id(NextId())
{
}

// Only the image is released here; the base destructor drops the texture afterwards.
QvxImageHolder::~QvxImageHolder()
{
    if (m_image)
        m_image->Release();
}

uint32_t QvxImageHolder::GetWidth()
{
    if (m_width)
        return m_width;
    return m_image ? m_image->GetWidth() : 0;
}

uint32_t QvxImageHolder::GetHeight()
{
    if (m_height)
        return m_height;
    return m_image ? m_image->GetHeight() : 0;
}

uint32_t QvxImageHolder::GetBytes()
{
    if (!m_image)
        return 0;
    // Counts the full-size level only, without mip levels; 256 x 128 pixels of 4 bytes give
    // 131072.
    uint64_t bytes = uint64_t(m_image->GetHeight()) * m_image->GetWidth() * QvxImage::BytesPerPixel(m_image->GetFormat());
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(bytes);
}

uint32_t QvxImageHolder::GetFormat()
{
    return m_image ? m_image->GetFormat() : 0;
}

QvxTexture* QvxImageHolder::GetTexture(QvxTextureFactory* renderer)
{
    if (m_texture)
        return m_texture;
    if (!m_image || !renderer)
        return nullptr;
    // The member is set before the upload because Reupload works on it. The listener is added only
    // after a successful upload, so the failure path releases the texture directly instead of
    // calling DropTexture.
    m_texture = renderer->CreateTexture();
    if (!m_texture)
        return nullptr;
    if (!Reupload())
    {
        m_texture->Release();
        m_texture = nullptr;
        return nullptr;
    }
    m_texture->AddListener(&m_listener);
    if (m_releaseAfterUpload)
    {
        // The size stays known when the image goes; without this a holder made without
        // overrides would answer 0 x 0 from now on.
        m_width = GetWidth();
        // Both sizes must be fixed before the image is released, since the getters may still ask
        // it. Afterwards a dropped texture cannot be made again.
        m_height = GetHeight();
        m_image->Release();
        m_image = nullptr;
    }
    return m_texture;
}

void QvxImageHolder::SetUsage(uint32_t usage)
{
    if (!m_image)
        return;
    // A usage of 0 is stored but keeps the present texture; going from 1 to 3 drops it.
    if (usage != 0 && usage != m_usage)
        DropTexture();
    m_usage = usage;
}

void QvxImageHolder::OnTextureEvent(uint32_t code)
{
    // Lost content is no reason to drop the texture while the image is there, because Reupload can
    // fill it again.
    if (code == kQvxTextureDestroyed || (code == kQvxTextureContentLost && !m_image))
        DropTexture();
}

bool QvxImageHolder::Reupload()
{
    if (!m_image || !m_texture)
        return false;
    return m_texture->Upload(m_image->Desc(), m_usage);
}

// --- QvxSubImageInfo ----------------------------------------------------------------

QvxSubImageInfo::QvxSubImageInfo(QvxImageInfo* parent, const QvxImageRect& rect)
    : m_parent(parent), m_rect(rect), m_id(NextId())
{
    // The parent is used without a null test here and in the getters, so it must exist.
    m_parent->AddRef();
}

QvxSubImageInfo::~QvxSubImageInfo()
{
    m_parent->Release();
}

QvxImageInfo* QvxSubImageInfo::CreateSubImage(const QvxImageRect& rect, VMemoryHeap* heap)
{
    // Right and bottom are moved by this rectangle's left and top too, which keeps the size:
    // inside a rectangle starting at (100, 50), the edges 10, 20, 30, 40 become 110, 70, 130, 90.
    QvxImageRect moved{Offset(rect.left, m_rect.left), Offset(rect.top, m_rect.top), Offset(rect.right, m_rect.left),
                       Offset(rect.bottom, m_rect.top)};
    // The qualified call avoids recursion into this override. The new info has this one as its
    // parent, but its rectangle is already shifted, so GetRect must not add the offset again.
    return QvxImageInfo::CreateSubImage(moved, heap);
}
