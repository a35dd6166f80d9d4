/*
 * Turns drawing, state and texture calls into text lines on one shared log, and keeps copies of
 * some of the data handed over for tests to read back. Textures and batch caches write to their
 * renderer's log and hold a reference to it, so the renderer outlives them. One mutex guards the
 * log, the listener lists, the id counters and the renderer's kept copies. It is not recursive and
 * Log takes it, so code here must call Log before locking or after unlocking. Listeners are called
 * with the mutex free, because they may come back to unregister.
 */
#include "tests/support/recording/RecordingRenderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "loader/image/QvxImage.h"
#include "render/VCachedDataHandle.h"

namespace
{
// The attribute lets the compiler check the values against the format: argument 1 is the format,
// the values start at argument 2.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into a fixed buffer, so a result longer than 511 characters is cut there. Text of
// unbounded length, such as cell lists or user strings, is therefore appended with string
// operations and not passed through here.
std::string Printf(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Writes the values with single spaces between them and none at the ends. %g keeps six significant
// digits, so 0.5 gives "0.5" and 1234567 gives "1.23457e+06"; values that differ only beyond that
// look equal in the log.
std::string Join(const float* values, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        if (i)
            text += ' ';
        text += Printf("%g", double(values[i]));
    }
    return text;
}

const char* Bool(bool value)
{
    return value ? "true" : "false";
}

// A render target that is nothing but a number; TargetText reads it back when the target is
// logged.
class RecordingRenderTarget : public QvxRenderTarget
{
public:
    explicit RecordingRenderTarget(uint32_t id) : m_id(id) {}
    uint32_t Id() const { return m_id; }

private:
    uint32_t m_id;
};

// The cast is unchecked, so a non-null target must be one that PushRenderTarget made.
std::string TargetText(QvxRenderTarget* target)
{
    if (!target)
        return "null";
    return Printf("Target#%u", static_cast<RecordingRenderTarget*>(target)->Id());
}
}

// --- RecordingTexture ---------------------------------------------------------------

RecordingTexture::RecordingTexture(RecordingRenderer* renderer, uint32_t id) : m_renderer(renderer), m_id(id)
{
    // The reference keeps the log, the mutex and the texture list in place until the destructor
    // has used them for the last time.
    m_renderer->AddRef();
}

// Release has to come last: it may drop the renderer's final reference, and both Log and Forget
// still need the renderer.
RecordingTexture::~RecordingTexture()
{
    m_renderer->Log(Printf("Texture#%u.Destroyed", m_id));
    m_renderer->Forget(this);
    m_renderer->Release();
}

// A failed upload is logged but leaves the size, format, pixels and counters of the previous one
// as they were. A successful one replaces them all, and keeps pixels just for the one-byte
// formats.
bool RecordingTexture::Upload(const QvxImageDesc& image, uint32_t usage)
{
    // An updatable texture may be made without pixels: it starts cleared.
    bool ok = !m_renderer->UploadsFail() && (image.pixels || usage == kQvxTextureUsageUpdatable);
    if (ok)
    {
        ++m_uploads;
        m_lastUsage = usage;
        m_width = image.width;
        m_height = image.height;
        m_format = image.format;
        m_pixels.clear();
        if (image.format == Image_A8 || image.format == Image_L8)
        {
            // Zero-filled first, so an upload without pixels leaves a cleared image that
            // UpdateRects can then write to.
            m_pixels.assign(size_t(m_width) * m_height, 0);
            // A pitch of 0 means tightly packed rows.
            const uint32_t pitch = image.pitch ? image.pitch : m_width;
            // The last row needs its width but not its padding: 64x32 with a pitch of 80 needs 80
            // * 31 + 64 = 2544 bytes, not 2560. The product is taken in 64 bits so that it cannot
            // wrap, and a height of 0 is kept from turning into a huge row count. If the data is
            // shorter, nothing is copied and the pixels stay zero, though the upload still counts
            // as done.
            if (image.pixels && uint64_t(pitch) * (m_height ? m_height - 1 : 0) + m_width <= image.dataSize)
                for (uint32_t y = 0; y < m_height; ++y)
                    std::copy_n(image.pixels + size_t(y) * pitch, m_width, m_pixels.data() + size_t(y) * m_width);
        }
    }
    m_renderer->Log(Printf("Texture#%u.Upload %ux%u format %u usage %u -> %s", m_id, image.width, image.height,
                           image.format, usage, Bool(ok)));
    return ok;
}

// Works in two passes, checking all rectangles before copying the first, so a refused call changes
// no pixel and no counter. A call with no rectangles succeeds and counts as one update. The source
// must have the format of the last upload, and since pixels are kept just for A8 and L8, a texture
// of another format refuses.
bool RecordingTexture::UpdateRects(const QvxImageDesc& source, const QvxTextureUpdateRect* rects, uint32_t count)
{
    // Every piece must lie inside both images; one that does not fails the call, as a
    // device would refuse it.
    bool ok = !m_renderer->UpdatesFail() && source.pixels && source.format == m_format && !m_pixels.empty();
    const uint32_t pitch = source.pitch ? source.pitch : source.width;
    for (uint32_t i = 0; ok && i < count; ++i)
    {
        const QvxTextureUpdateRect& r = rects[i];
        // Negative values are turned down first, then the sums are made in 64 bits so that a large
        // offset cannot overflow. Touching the edge is allowed: in a texture 64 wide, x 60 with w
        // 4 passes (64 <= 64) and w 5 fails.
        ok = r.w >= 0 && r.h >= 0 && r.x >= 0 && r.y >= 0 && r.sourceX >= 0 && r.sourceY >= 0 &&
             int64_t(r.x) + r.w <= m_width && int64_t(r.y) + r.h <= m_height &&
             int64_t(r.sourceX) + r.w <= source.width && int64_t(r.sourceY) + r.h <= source.height;
    }
    if (ok)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            const QvxTextureUpdateRect& r = rects[i];
            // Rows are copied one at a time because the two images step differently: the source by
            // its pitch, the kept pixels by the texture's width.
            for (int32_t y = 0; y < r.h; ++y)
                std::copy_n(source.pixels + size_t(r.sourceY + y) * pitch + size_t(r.sourceX), size_t(r.w),
                            m_pixels.data() + size_t(r.y + y) * m_width + size_t(r.x));
        }
        ++m_updates;
        m_updatedRects += count;
    }
    m_renderer->Log(Printf("Texture#%u.UpdateRects %u -> %s", m_id, count, Bool(ok)));
    return ok;
}

// Duplicates are not filtered: a listener added twice is told twice and has to be removed twice.
void RecordingTexture::AddListener(QvxTextureListener* listener)
{
    m_renderer->Log(Printf("Texture#%u.AddListener", m_id));
    std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
    m_listeners.push_back(listener);
}

// Takes out the first matching entry. Removing a listener that is not registered changes nothing,
// but the call is logged all the same.
void RecordingTexture::RemoveListener(QvxTextureListener* listener)
{
    m_renderer->Log(Printf("Texture#%u.RemoveListener", m_id));
    std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end())
        m_listeners.erase(found);
}

size_t RecordingTexture::ListenerCount() const
{
    std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
    return m_listeners.size();
}

// Calls the listeners from a copy of the list, since a handler that adds or removes one would
// otherwise upset the loop. One added during the event is not in the copy and waits for the next
// event.
void RecordingTexture::SignalEvent(uint32_t code)
{
    m_renderer->Log(Printf("Texture#%u.Event %u", m_id, code));
    AddRef();
    std::vector<QvxTextureListener*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
        listeners = m_listeners;
    }
    for (QvxTextureListener* listener : listeners)
    {
        // A listener that an earlier one's event removed is not told any more.
        bool registered;
        {
            // The lock covers just the lookup. Holding it during OnTextureEvent would deadlock a
            // listener that calls RemoveListener or causes another log line.
            std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
            registered = std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
        }
        if (registered)
            listener->OnTextureEvent(code);
    }
    // May destroy the texture, so no member may be touched after it.
    Release();
}

// Calls the listeners from a copy with the mutex free, as SignalEvent does. The log line carries
// the result and is therefore written last: whatever the listeners log while loading, such as an
// Upload, stands before it.
int RecordingTexture::AskReupload()
{
    AddRef();
    std::vector<QvxTextureListener*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_renderer->m_mutex);
        listeners = m_listeners;
    }
    int reloaded = 0;
    for (QvxTextureListener* listener : listeners)
        reloaded += listener->Reupload() ? 1 : 0;
    m_renderer->Log(Printf("Texture#%u.AskReupload -> %d", m_id, reloaded));
    Release();
    return reloaded;
}

// --- RecordingRenderer --------------------------------------------------------------

RecordingRenderer* RecordingRenderer::Create()
{
    return new RecordingRenderer();
}

RecordingRenderer::~RecordingRenderer()
{
    // Calls the base version by name. The override in this class would erase each handle from
    // m_ownedHandles while this loop walks it.
    for (VCachedDataHandle* handle : m_ownedHandles)
        QvxRenderer::DetachCachedData(handle);
}

// Returns a copy made under the lock, so a test can walk it while other threads go on logging.
std::vector<std::string> RecordingRenderer::Calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

// Clears the log and the 16-bit vertex lists together. The last vertices and indices, the glyph
// batches and the id counters stay, so textures made afterwards go on with higher numbers.
void RecordingRenderer::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
    m_xy16Uploads.clear();
}

// Compares the start of each line as plain text, so "Texture#1" also counts lines of Texture#10;
// add the dot, "Texture#1.", to mean one texture. A line shorter than the prefix does not count.
size_t RecordingRenderer::CountCalls(const std::string& prefix) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    size_t n = 0;
    for (const std::string& line : m_calls)
        n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
}

bool RecordingRenderer::HasCall(const std::string& line) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return std::find(m_calls.begin(), m_calls.end(), line) != m_calls.end();
}

// Locks m_mutex itself, so calling it with that mutex held would deadlock.
void RecordingRenderer::Log(const std::string& line)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(line);
}

// The pointers come without references: each is good just as long as someone else keeps that
// texture alive.
std::vector<RecordingTexture*> RecordingRenderer::LiveTextures() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_textures;
}

// Called from the texture's destructor, so that LiveTextures does not hand out a texture that is
// gone.
void RecordingRenderer::Forget(RecordingTexture* texture)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = std::find(m_textures.begin(), m_textures.end(), texture);
    if (found != m_textures.end())
        m_textures.erase(found);
}

// Writes the matrix row by row, each row ending in its translation: an identity moved by 20 in x
// reads "1 0 20 0 1 0". Tests compare whole lines, so a change of order here breaks their expected
// text.
std::string RecordingRenderer::Text(const VMatrix2D& m)
{
    const float values[6] = {m.sx, m.shx, m.tx, m.shy, m.sy, m.ty};
    return Join(values, 6);
}

std::string RecordingRenderer::Text(const VMatrix4x4& m)
{
    return Join(m.m, 16);
}

std::string RecordingRenderer::Text(const VRectF& r)
{
    const float values[4] = {r.left, r.top, r.right, r.bottom};
    return Join(values, 4);
}

// Gives for example "{Texture#3 [1 0 0 0 1 0] clamp true smooth false}". A missing fill reads
// "null" as a whole, while a fill without a texture keeps its braces and has "null" in the
// texture's place.
std::string RecordingRenderer::Text(const QvxFillTexture* fill)
{
    if (!fill)
        return "null";
    std::string texture = fill->texture ? Printf("Texture#%u", fill->texture->GetTextureId()) : "null";
    return Printf("{%s [%s] clamp %s smooth %s}", texture.c_str(), Text(fill->matrix).c_str(), Bool(fill->clamp),
                  Bool(fill->smooth));
}

QvxTexture* RecordingRenderer::CreateTexture()
{
    // A refused creation takes no id, so the numbering has no gaps and TexturesMade leaves the
    // refusal out.
    if (m_failCreate)
    {
        Log("CreateTexture -> null");
        return nullptr;
    }
    uint32_t id;
    {
        // The lock ends before the texture is built and is taken again for the list, which leaves
        // the mutex free for Log further down.
        std::lock_guard<std::mutex> guard(m_mutex);
        id = m_nextTextureId++;
    }
    RecordingTexture* texture = new RecordingTexture(this, id);
    if (!texture)
    {
        Log("CreateTexture -> null");
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_textures.push_back(texture);
    }
    // Logged here and not in the constructor, so the line shows the result of the call.
    Log(Printf("CreateTexture -> Texture#%u", id));
    return texture;
}

void RecordingRenderer::SetMatrix(const VMatrix2D& matrix)
{
    Log("SetMatrix " + Text(matrix));
    std::lock_guard<std::mutex> guard(m_mutex);
    // Kept because DrawGlyphBatch is given no matrix: it stores this one with its batch.
    m_lastMatrix = matrix;
}

void RecordingRenderer::SetWorldMatrix3D(const VMatrix4x4* matrix)
{
    Log("SetWorldMatrix3D " + (matrix ? Text(*matrix) : std::string("null")));
}

void RecordingRenderer::SetView(const VMatrix4x4& view)
{
    Log("SetView " + Text(view));
}

void RecordingRenderer::SetPerspective(const VMatrix4x4& projection)
{
    Log("SetPerspective " + Text(projection));
}

void RecordingRenderer::SetColorTransform(const VColorTransform& t)
{
    Log("SetColorTransform " + Text(t));
}

// Writes multiply and add in pairs for red, green, blue and alpha; a transform that changes
// nothing reads "1 0 1 0 1 0 1 0".
std::string RecordingRenderer::Text(const VColorTransform& t)
{
    const float values[8] = {t.redMultiply,  t.redAdd,  t.greenMultiply, t.greenAdd,
                             t.blueMultiply, t.blueAdd, t.alphaMultiply, t.alphaAdd};
    return Join(values, 8);
}

// Copies the vertices at once, so tests can read them after the caller's buffer has changed or
// gone. Null vertices empty the copy but still set the kind.
void RecordingRenderer::SetVertexData(const void* vertices, uint32_t count, uint32_t formatKind,
                                      QvxCachedDataRef cache)
{
    Log(Printf("SetVertexData %s count %u kind %u cached %s", vertices ? "data" : "null", count, formatKind,
               Bool(cache.handle != nullptr)));
    // Bytes per vertex, indexed by formatKind. A kind of 5 or more counts as size 0, so its call
    // is logged and its kind remembered, but no bytes are kept.
    static const size_t kSizes[5] = {0, 4, 8, 8, 12};
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
        size_t size = formatKind < 5 ? kSizes[formatKind] * count : 0;
        m_lastVertices.assign(bytes, bytes ? bytes + size : bytes);
        m_lastVertexKind = formatKind;
        if (vertices && formatKind == 1)
        {
            const int16_t* xy = static_cast<const int16_t*>(vertices);
            // Kind 1 is two 16-bit values a vertex, so 3 vertices are 12 bytes above and 6 numbers
            // here. Unlike m_lastVertices, this list grows with each call until ClearCalls.
            m_xy16Uploads.emplace_back(xy, xy + 2 * size_t(count));
        }
    }
    // Stands outside the block above because Own takes the same mutex.
    Own(cache.handle);
}

// Keeps the indices as 16-bit values; indexFormat goes into the log and has no part in the copy.
// Null indices empty the copy.
void RecordingRenderer::SetIndexData(const void* indices, uint32_t count, uint32_t indexFormat,
                                     QvxCachedDataRef cache)
{
    Log(Printf("SetIndexData %s count %u format %u cached %s", indices ? "data" : "null", count, indexFormat,
               Bool(cache.handle != nullptr)));
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const uint16_t* values = static_cast<const uint16_t*>(indices);
        m_lastIndices.assign(values, values ? values + count : values);
    }
    Own(cache.handle);
}

// Does nothing unless OwnCachedData turned ownership on. The test of m_owner keeps a handle that
// is handed over for draw after draw from being listed more than once, which OwnedHandleCount and
// the destructor rely on.
void RecordingRenderer::Own(VCachedDataHandle* handle)
{
    if (!m_ownHandles || !handle || handle->m_owner == this)
        return;
    // Comes before the new owner is written, and runs without the mutex.
    handle->Detach();
    handle->m_owner = this;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_ownedHandles.push_back(handle);
}

size_t RecordingRenderer::OwnedHandleCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ownedHandles.size();
}

std::vector<std::vector<int16_t>> RecordingRenderer::XY16Uploads() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_xy16Uploads;
}

std::vector<uint8_t> RecordingRenderer::LastVertexBytes() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastVertices;
}

uint32_t RecordingRenderer::LastVertexKind() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastVertexKind;
}

std::vector<uint16_t> RecordingRenderer::LastIndices() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastIndices;
}

// Logs the request and leaves m_ownedHandles alone; DetachCachedData is what takes a handle off
// that list.
void RecordingRenderer::ReleaseCachedData(VCachedDataHandle* handle, uint32_t kind)
{
    Log(Printf("ReleaseCachedData %s kind %u", handle ? "handle" : "null", kind));
}

// Takes the handle off the list before the base class lets it go, so that the destructor does not
// detach it a second time. A handle that is not listed goes straight to the base class.
void RecordingRenderer::DetachCachedData(VCachedDataHandle* handle)
{
    Log("DetachCachedData");
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto found = std::find(m_ownedHandles.begin(), m_ownedHandles.end(), handle);
        if (found != m_ownedHandles.end())
            m_ownedHandles.erase(found);
    }
    QvxRenderer::DetachCachedData(handle);
}

// The numbers are logged in parameter order: four vertices drawn as two triangles from the start
// read "DrawIndexedTriangleList 0 0 4 0 2".
void RecordingRenderer::DrawIndexedTriangleList(uint32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                                uint32_t startIndex, uint32_t triangleCount)
{
    Log(Printf("DrawIndexedTriangleList %u %u %u %u %u", baseVertex, minIndex, vertexCount, startIndex,
               triangleCount));
}

void RecordingRenderer::DrawLineStrip(uint32_t firstVertex, uint32_t segmentCount)
{
    Log(Printf("DrawLineStrip %u %u", firstVertex, segmentCount));
}

// Colours are eight lower-case hex digits, alpha first: opaque blue reads "ff0000ff".
void RecordingRenderer::SetLineColor(VColor color)
{
    Log(Printf("SetLineColor %08x", color.argb));
}

void RecordingRenderer::SetSolidFill(VColor color)
{
    Log(Printf("SetSolidFill %08x", color.argb));
}

void RecordingRenderer::SetTexturedFill(const QvxFillTexture& fill)
{
    Log("SetTexturedFill " + Text(&fill));
}

// The three fills are written whatever the mode, with "null" for one not given, so the line has
// the same shape for each mode.
void RecordingRenderer::SetFillTextures(uint32_t fillMode, const QvxFillTexture* fill0, const QvxFillTexture* fill1,
                                        const QvxFillTexture* fill2)
{
    Log(Printf("SetFillTextures %u ", fillMode) + Text(fill0) + " " + Text(fill1) + " " + Text(fill2));
}

void RecordingRenderer::DrawTexturedCells(const QvxTexturedCell* cells, uint32_t count, uint32_t textureId,
                                          const VMatrix2D& matrix)
{
    std::string text = Printf("DrawTexturedCells texture %u [%s]", textureId, Text(matrix).c_str());
    // Null cells end the loop before it starts, and the line then stops after the matrix. The
    // count itself is not logged; it shows as the number of braced groups.
    for (uint32_t i = 0; cells && i < count; ++i)
    {
        const float values[8] = {cells[i].x0, cells[i].y0, cells[i].x1, cells[i].y1,
                                 cells[i].s0, cells[i].t0, cells[i].s1, cells[i].t1};
        text += " {" + Join(values, 8) + "}";
    }
    Log(text);
}

void RecordingRenderer::BeginMask(uint32_t mode)
{
    Log(Printf("BeginMask %u", mode));
}

void RecordingRenderer::EndMaskDefinition()
{
    Log("EndMaskDefinition");
}

void RecordingRenderer::DisableMask()
{
    Log("DisableMask");
}

void RecordingRenderer::EndNestedMask()
{
    Log("EndNestedMask");
}

void RecordingRenderer::PushBlendMode(uint32_t mode)
{
    Log(Printf("PushBlendMode %u", mode));
}

void RecordingRenderer::PopBlendMode()
{
    Log("PopBlendMode");
}

void RecordingRenderer::PrepareFilterTarget()
{
    Log("PrepareFilterTarget");
}

// Answers null when targets are set to fail or the allowance has run out. A refused push uses up
// neither an id nor the allowance.
QvxRenderTarget* RecordingRenderer::PushRenderTarget(const VRectF& boundsTwips, uint32_t width, uint32_t height,
                                                     bool first)
{
    QvxRenderTarget* target = nullptr;
    if (!m_failTargets && m_targetsLeft != 0)
    {
        // A negative allowance, the initial state, means no limit and is not counted down. After
        // FailRenderTargetsAfter(2), two pushes get a target and the third gets null.
        if (m_targetsLeft > 0)
            --m_targetsLeft;
        uint32_t id;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            id = m_nextTargetId++;
        }
        target = new RecordingRenderTarget(id);
    }
    Log(Printf("PushRenderTarget [%s] %ux%u first %s -> ", Text(boundsTwips).c_str(), width, height, Bool(first)) +
        TargetText(target));
    return target;
}

void RecordingRenderer::PopRenderTarget()
{
    Log("PopRenderTarget");
}

// A null source is logged as "null". Flags and colours are in hex with 0x in front, unlike the
// bare digits of SetSolidFill.
void RecordingRenderer::DrawFilter(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                                   const QvxFilterParams& params, bool last)
{
    Log("DrawFilter " + TargetText(source) + " [" + Text(sourceRect) + "] [" + Text(destBounds) + "] " +
        Printf("flags 0x%x blur %g,%g passes %u offset %g,%g colour 0x%08x highlight 0x%08x strength %g", params.renderFlags,
               params.blurX, params.blurY, params.passes, params.offsetX, params.offsetY, params.color,
               params.highlightColor, params.strength) +
        " cx [" + Text(params.colorTransform) + "] last " + Bool(last));
}

// The parameter is a reference to an array of exactly 20 floats, so the compiler guarantees the
// length given to Join.
void RecordingRenderer::DrawColorMatrix(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                                        const float (&matrix)[20], bool last)
{
    Log("DrawColorMatrix " + TargetText(source) + " [" + Text(sourceRect) + "] [" + Text(destBounds) + "] [" +
        Join(matrix, 20) + "] last " + Bool(last));
}

void RecordingRenderer::DrawCachedImage(QvxRenderTarget* image, const VRectF& sourceRect, const VRectF& destBounds,
                                        const VColorTransform& transform)
{
    Log("DrawCachedImage " + TargetText(image) + " [" + Text(sourceRect) + "] [" + Text(destBounds) + "] cx [" +
        Text(transform) + "]");
}

// --- Renderer events and glyph batches ----------------------------------------------

// The batch cache of the recording renderer: its id, counted live while it exists.
class RecordingBatchCache : public QvxGlyphBatchCache
{
public:
    RecordingBatchCache(RecordingRenderer* renderer, uint32_t id) : m_renderer(renderer), m_id(id)
    {
        // The counter is atomic, so caches can come and go on several threads without taking the
        // renderer's mutex.
        ++m_renderer->m_liveBatchCaches;
        m_renderer->AddRef();
    }
    uint32_t Id() const { return m_id; }

protected:
    ~RecordingBatchCache() override
    {
        m_renderer->Log(Printf("BatchCache#%u.Destroyed", m_id));
        --m_renderer->m_liveBatchCaches;
        // Last for the same reason as in the texture's destructor: the renderer may go with this
        // reference.
        m_renderer->Release();
    }

private:
    RecordingRenderer* m_renderer;
    uint32_t m_id;
};

// As with texture listeners, one added twice is told twice.
void RecordingRenderer::AddEventListener(QvxRendererEventListener* listener)
{
    Log("AddEventListener");
    std::lock_guard<std::mutex> guard(m_mutex);
    m_eventListeners.push_back(listener);
}

void RecordingRenderer::RemoveEventListener(QvxRendererEventListener* listener)
{
    Log("RemoveEventListener");
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = std::find(m_eventListeners.begin(), m_eventListeners.end(), listener);
    if (found != m_eventListeners.end())
        m_eventListeners.erase(found);
}

size_t RecordingRenderer::EventListenerCount() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_eventListeners.size();
}

// Works on a copy of the list and looks each listener up again just before its call: if the first
// listener's handler removes the second, the second is not called. The renderer holds a reference
// to itself until the loop is over, in case a handler drops the last other one.
void RecordingRenderer::SignalRendererEvent(uint32_t event)
{
    Log(Printf("RendererEvent %u", event));
    AddRef();
    std::vector<QvxRendererEventListener*> listeners;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        listeners = m_eventListeners;
    }
    for (QvxRendererEventListener* listener : listeners)
    {
        bool registered;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            registered = std::find(m_eventListeners.begin(), m_eventListeners.end(), listener) !=
                         m_eventListeners.end();
        }
        if (registered)
            listener->OnRendererEvent(this, event);
    }
    Release();
}

// Records the batch even when its range is bad: the quads are then left empty and the log line
// ends in " outside".
void RecordingRenderer::DrawGlyphBatch(const QvxGlyphQuad* quads, uint32_t quadCount, uint32_t first,
                                       uint32_t count, QvxTexture* texture, const VColorTransform& transform,
                                       QvxGlyphBatchCache** cache)
{
    // Added in 64 bits, because first 4294967295 with count 2 would wrap to 1 in 32 bits and pass
    // the test.
    const bool inside = quads && uint64_t(first) + count <= quadCount;
    RecordedGlyphBatch batch;
    batch.textureId = texture ? texture->GetTextureId() : 0;
    batch.transform = transform;
    if (inside)
        batch.quads.assign(quads + first, quads + first + count);
    // A null slot pointer means drawing without a cache. An empty slot is filled on its first
    // draw, and later draws with that slot find the same cache and log the same id.
    if (cache && !*cache)
    {
        uint32_t id;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            id = m_nextBatchCacheId++;
        }
        *cache = new RecordingBatchCache(this, id);
    }
    // Ids start at 1, which leaves 0 to mean no cache. The cast is unchecked, so a filled slot
    // must hold a cache made by a recording renderer.
    batch.cacheId = cache && *cache ? static_cast<RecordingBatchCache*>(*cache)->Id() : 0;
    Log(Printf("DrawGlyphBatch quads %u first %u count %u Texture#%u cache %u%s", quadCount, first, count,
               batch.textureId, batch.cacheId, inside ? "" : " outside"));
    // Taken after Log, which needs the mutex itself. SetMatrix writes m_lastMatrix under the same
    // lock.
    std::lock_guard<std::mutex> guard(m_mutex);
    batch.matrix = m_lastMatrix;
    m_glyphBatches.push_back(std::move(batch));
}

std::vector<RecordedGlyphBatch> RecordingRenderer::GlyphBatches() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_glyphBatches;
}

// Separate from ClearCalls: clearing the log leaves the batches, and clearing the batches leaves
// the log.
void RecordingRenderer::ClearGlyphBatches()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_glyphBatches.clear();
}

// The background colour is in upper-case hex here, while fills and lines use lower case, so
// expected lines must match the case.
void RecordingRenderer::BeginFrame(uint32_t backgroundColor, const QvxViewport& viewport, float x0, float x1,
                                   float y0, float y1)
{
    Log(Printf("BeginFrame %08X viewport %d,%d %dx%d scale %g aspect %g x0 %g x1 %g y0 %g y1 %g", backgroundColor,
               viewport.left, viewport.top, viewport.width, viewport.height, double(viewport.scale),
               double(viewport.aspectRatio), double(x0), double(x1), double(y0), double(y1)));
}

void RecordingRenderer::EndFrame()
{
    Log("EndFrame");
}

// The base class does the computing, so callers get usable matrices. The flag is logged as 1 or 0,
// not as true or false.
void RecordingRenderer::MakeViewAndPerspective(VMatrix4x4* view, VMatrix4x4* perspective, const VRectF& visibleRect,
                                               float fieldOfViewDegrees, bool final)
{
    Log(Printf("MakeViewAndPerspective %s fov %g final %d", Text(visibleRect).c_str(), double(fieldOfViewDegrees),
               final ? 1 : 0));
    QvxRenderer::MakeViewAndPerspective(view, perspective, visibleRect, fieldOfViewDegrees, final);
}

void RecordingRenderer::BeginLayer(uint32_t kind)
{
    Log(Printf("BeginLayer %u", kind));
}

void RecordingRenderer::EndLayer(uint32_t kind)
{
    Log(Printf("EndLayer %u", kind));
}

// Builds the line in pieces because its parts vary. A null string leaves the string part out, and
// a null matrix or a count of 0 leaves nothing after the word "matrix": flags 3 and number 2 alone
// read "PushUserData flags 3 number 2 matrix".
void RecordingRenderer::PushUserData(const QvxRendererUserData& data)
{
    std::string line = Printf("PushUserData flags %u", data.flags);
    if (data.string)
        line += std::string(" string \"") + data.string + "\"";
    line += Printf(" number %g matrix", double(data.number));
    for (uint32_t i = 0; i < data.matrixCount && data.matrix; ++i)
        line += Printf(" %g", double(data.matrix[i]));
    Log(line);
}

void RecordingRenderer::PopUserData()
{
    Log("PopUserData");
}
