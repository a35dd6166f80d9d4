#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "render/QvxRenderer.h"

class RecordingRenderer;

// A texture of the recording renderer. It logs what is done to it on its renderer's log
// ("Texture#3.Upload 64x32 format 1 usage 1 -> true") and lets a test play the host:
// signal events to the listeners, ask them to reupload.
class RecordingTexture : public QvxTexture
{
public:
    bool Upload(const QvxImageDesc& image, uint32_t usage) override;
    bool UpdateRects(const QvxImageDesc& source, const QvxTextureUpdateRect* rects, uint32_t count) override;
    void AddListener(QvxTextureListener* listener) override;
    void RemoveListener(QvxTextureListener* listener) override;
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    uint32_t GetTextureId() const override { return m_id; }
    QvxImageRect GetImageRect() const override { return QvxImageRect{0, 0, int32_t(m_width), int32_t(m_height)}; }

    // Tells every listener registered now of the event. The texture keeps itself alive
    // meanwhile, so a listener may let it go from inside the event.
    void SignalEvent(uint32_t code);
    // Asks every listener to load its image again; the number that did.
    int AskReupload();

    size_t ListenerCount() const;
    // The pixels of a one-byte-a-pixel texture (A8, L8) as uploaded and updated, rows of
    // GetWidth() bytes; empty for other formats. A pixel outside answers 0.
    const std::vector<uint8_t>& Pixels() const { return m_pixels; }
    uint8_t PixelAt(uint32_t x, uint32_t y) const
    {
        return x < m_width && y < m_height && !m_pixels.empty() ? m_pixels[size_t(y) * m_width + x] : 0;
    }
    uint32_t UpdateCount() const { return m_updates; }
    uint32_t UpdatedRectCount() const { return m_updatedRects; }
    uint32_t UploadCount() const { return m_uploads; }
    uint32_t LastUsage() const { return m_lastUsage; }
    uint32_t LastFormat() const { return m_format; }

private:
    friend class RecordingRenderer;
    RecordingTexture(RecordingRenderer* renderer, uint32_t id);
    ~RecordingTexture() override;

    RecordingRenderer* m_renderer;
    uint32_t m_id;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_format = 0;
    uint32_t m_uploads = 0;
    uint32_t m_lastUsage = 0;
    uint32_t m_updates = 0;
    uint32_t m_updatedRects = 0;
    std::vector<uint8_t> m_pixels;
    std::vector<QvxTextureListener*> m_listeners;
};

// One DrawGlyphBatch as the recording renderer keeps it: the quads drawn (a copy of the
// batch's range), the texture's id (0 for none), the colour transform, the matrix last
// set before the draw and the id of the batch cache it drew with (made on the first draw
// of a slot, numbered from 1).
struct RecordedGlyphBatch
{
    std::vector<QvxGlyphQuad> quads;
    uint32_t textureId = 0;
    VColorTransform transform;
    VMatrix2D matrix;
    uint32_t cacheId = 0;
};

// The renderer every test draws on: it does nothing but log each call, one line per call
// with its arguments, in the order the calls came. Textures are numbered from 1 in the
// order they were made. Safe to call from several threads.
class RecordingRenderer : public QvxRenderer
{
public:
    // A new renderer with one reference.
    static RecordingRenderer* Create();

    std::vector<std::string> Calls() const;
    void ClearCalls();
    // Number of logged lines that begin with `prefix`.
    size_t CountCalls(const std::string& prefix) const;
    // Whether some line equals `line`.
    bool HasCall(const std::string& line) const;
    void Log(const std::string& line);

    // Make CreateTexture answer null, or every Upload fail.
    void FailTextureCreation(bool fail) { m_failCreate = fail; }
    void FailUploads(bool fail) { m_failUpload = fail; }
    bool UploadsFail() const { return m_failUpload; }
    // Make every UpdateRects fail.
    void FailUpdates(bool fail) { m_failUpdate = fail; }
    bool UpdatesFail() const { return m_failUpdate; }

    // Textures that exist now, in the order they were made.
    std::vector<RecordingTexture*> LiveTextures() const;
    uint32_t TexturesMade() const { return m_nextTextureId - 1; }

    QvxTexture* CreateTexture() override;
    void SetMatrix(const VMatrix2D& matrix) override;
    void SetWorldMatrix3D(const VMatrix4x4* matrix) override;
    void SetView(const VMatrix4x4& view) override;
    void SetPerspective(const VMatrix4x4& projection) override;
    void SetColorTransform(const VColorTransform& transform) override;
    void SetVertexData(const void* vertices, uint32_t count, uint32_t formatKind, QvxCachedDataRef cache) override;
    void SetIndexData(const void* indices, uint32_t count, uint32_t indexFormat, QvxCachedDataRef cache) override;
    void ReleaseCachedData(VCachedDataHandle* handle, uint32_t kind) override;
    void DetachCachedData(VCachedDataHandle* handle) override;
    void DrawIndexedTriangleList(uint32_t baseVertex, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                 uint32_t triangleCount) override;
    void DrawLineStrip(uint32_t firstVertex, uint32_t segmentCount) override;
    void SetLineColor(VColor color) override;
    void SetSolidFill(VColor color) override;
    void SetTexturedFill(const QvxFillTexture& fill) override;
    void SetFillTextures(uint32_t fillMode, const QvxFillTexture* fill0, const QvxFillTexture* fill1,
                         const QvxFillTexture* fill2) override;
    void DrawTexturedCells(const QvxTexturedCell* cells, uint32_t count, uint32_t textureId,
                           const VMatrix2D& matrix) override;
    void BeginMask(uint32_t mode) override;
    void EndMaskDefinition() override;
    void DisableMask() override;
    void EndNestedMask() override;
    void PushBlendMode(uint32_t mode) override;
    void PopBlendMode() override;
    void PrepareFilterTarget() override;
    QvxRenderTarget* PushRenderTarget(const VRectF& boundsTwips, uint32_t width, uint32_t height,
                                      bool first) override;
    void PopRenderTarget() override;
    void DrawFilter(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                    const QvxFilterParams& params, bool last) override;
    void DrawColorMatrix(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                         const float (&matrix)[20], bool last) override;
    void DrawCachedImage(QvxRenderTarget* image, const VRectF& sourceRect, const VRectF& destBounds,
                         const VColorTransform& transform) override;
    void BeginFrame(uint32_t backgroundColor, const QvxViewport& viewport, float x0, float x1, float y0,
                    float y1) override;
    void EndFrame() override;
    // Logs the request and answers the base renderer's matrices.
    void MakeViewAndPerspective(VMatrix4x4* view, VMatrix4x4* perspective, const VRectF& visibleRect,
                                float fieldOfViewDegrees, bool final) override;
    void BeginLayer(uint32_t kind) override;
    void EndLayer(uint32_t kind) override;
    void PushUserData(const QvxRendererUserData& data) override;
    void PopUserData() override;
    uint32_t GetCapabilities() const override { return m_capabilities; }
    void AddEventListener(QvxRendererEventListener* listener) override;
    void RemoveEventListener(QvxRendererEventListener* listener) override;
    void DrawGlyphBatch(const QvxGlyphQuad* quads, uint32_t quadCount, uint32_t first, uint32_t count,
                        QvxTexture* texture, const VColorTransform& transform, QvxGlyphBatchCache** cache) override;

    // The capability word GetCapabilities answers (0 at first).
    void SetCapabilities(uint32_t capabilities) { m_capabilities = capabilities; }
    // What the filter queries answer (false at first): filter support, and an extra pass
    // for every blurring last filter.
    void SetFilterSupport(bool supported) { m_filterSupport = supported; }
    void SetExtraFilterPass(bool extraPass) { m_extraFilterPass = extraPass; }
    bool SupportsFilters() const override { return m_filterSupport; }
    bool NeedsExtraFilterPass(const QvxFilterDesc& filter) const override
    {
        (void)filter;
        return m_extraFilterPass;
    }
    // Tells every listener registered now of the event, as a host would; a listener may
    // unregister from inside the call.
    void SignalRendererEvent(uint32_t event);
    size_t EventListenerCount() const;
    // The glyph batches drawn, in order, and their number since the last clear.
    std::vector<RecordedGlyphBatch> GlyphBatches() const;
    void ClearGlyphBatches();
    // Batch caches made and not yet released.
    int LiveBatchCaches() const { return m_liveBatchCaches.load(); }

    // Make PushRenderTarget answer null; or only after `n` more targets were given.
    void FailRenderTargets(bool fail) { m_failTargets = fail; }
    void FailRenderTargetsAfter(int n) { m_targetsLeft = n; }

    // Make the renderer the owner of every cache handle handed with vertex or index data,
    // as a renderer that keeps converted copies would.
    void OwnCachedData(bool own) { m_ownHandles = own; }
    size_t OwnedHandleCount() const;

    // Copies of the data last handed over by SetVertexData and SetIndexData (empty after a
    // clearing call), so that tests can read what the renderer would draw.
    std::vector<uint8_t> LastVertexBytes() const;
    uint32_t LastVertexKind() const;
    std::vector<uint16_t> LastIndices() const;
    // Every list of 16-bit x, y vertices handed over (format 1) since the last ClearCalls,
    // in order, as x, y pairs.
    std::vector<std::vector<int16_t>> XY16Uploads() const;

    // The text of a matrix, colour or fill as the log writes it.
    static std::string Text(const VMatrix2D& matrix);
    static std::string Text(const VMatrix4x4& matrix);
    static std::string Text(const VRectF& rect);
    static std::string Text(const VColorTransform& transform);
    static std::string Text(const QvxFillTexture* fill);

private:
    bool m_filterSupport = false;
    bool m_extraFilterPass = false;
    friend class RecordingTexture;
    RecordingRenderer() = default;
    // Lets every handle it still owns go, so that their meshes may outlive it.
    ~RecordingRenderer() override;

    void Forget(RecordingTexture* texture);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<RecordingTexture*> m_textures;
    uint32_t m_nextTextureId = 1;
    uint32_t m_nextTargetId = 1;
    bool m_failCreate = false;
    bool m_failUpload = false;
    bool m_failUpdate = false;
    bool m_failTargets = false;
    bool m_ownHandles = false;
    std::vector<VCachedDataHandle*> m_ownedHandles;
    std::vector<uint8_t> m_lastVertices;
    uint32_t m_lastVertexKind = 0;
    std::vector<uint16_t> m_lastIndices;
    std::vector<std::vector<int16_t>> m_xy16Uploads;

    void Own(VCachedDataHandle* handle);
    int m_targetsLeft = -1;
    uint32_t m_capabilities = 0;
    std::vector<QvxRendererEventListener*> m_eventListeners;
    std::vector<RecordedGlyphBatch> m_glyphBatches;
    VMatrix2D m_lastMatrix;
    uint32_t m_nextBatchCacheId = 1;
    std::atomic<int> m_liveBatchCaches{0};
    friend class RecordingBatchCache;
};
