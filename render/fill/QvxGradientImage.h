#pragma once

#include <cstdint>

#include "loader/resource/QvxCacheKey.h"
#include "loader/states/QvxState.h"
#include "render/fill/QvxGradientDef.h"

class QvxImage;
class QvxLogState;
class QvxResource;
class QvxResourceCache;
class VMemoryHeap;

// How big radial and focal gradient images are (state id 22): a fixed side, or one
// chosen per gradient from how steep its colours change. A user that never draws nor
// writes gradient images (the converter without -gradients) can ask for none: binding
// then gives each gradient a resource without an image, and renders no pixels.
class QvxGradientParams : public QvxState
{
public:
    QvxGradientParams(uint32_t imageSize = 0, bool adaptive = false, bool makesImages = true)
        : QvxState(kQvxStateGradientParams), m_imageSize(imageSize), m_adaptive(adaptive ? 1 : 0),
          m_makesImages(makesImages ? 1 : 0)
    {
    }

    // 0 means 64.
    uint32_t ImageSize() const { return m_imageSize; }
    bool IsAdaptive() const { return m_adaptive != 0; }
    bool MakesImages() const { return m_makesImages != 0; }
    void Set(uint32_t imageSize, bool adaptive)
    {
        m_imageSize = imageSize;
        m_adaptive = adaptive ? 1 : 0;
    }

protected:
    ~QvxGradientParams() override = default;

private:
    uint32_t m_imageSize;
    uint8_t m_adaptive;
    uint8_t m_makesImages;
};

// Gamma of linear-RGB interpolation.
constexpr float kQvxLinearRgbGamma = 2.17f;

// The 256-entry colour ramp (0xAARRGGBB) of a gradient's records; a gamma other than 1
// interpolates red, green and blue in linear light.
void Qvx_BuildGradientColorTable(uint32_t (&out)[256], const QvxGradientRecord* records, uint32_t count, float gamma);

// Samples a focal radial gradient: the ratio (0 at the focus, r on the circle) of a point
// relative to the centre.
struct QvxFocalSampler
{
    double r = 0.0;
    double fx = 0.0;
    double fy = 0.0;
    double r2 = 0.0;
    double k = 0.0;

    void Prepare(double radius, double focusX, double focusY);
    double Ratio(double x, double y) const;
};

// The side of a radial or focal image: the fixed size (64 when 0) unless `adaptive`,
// else chosen from how steep the colour changes are (16 to 256).
uint32_t Qvx_GradientImageSize(const QvxGradientDef& gradient, uint32_t fixedSize, bool adaptive);

// The side with a parameters state, or adaptive without one.
uint32_t Qvx_GradientImageSize(const QvxGradientDef& gradient, const QvxGradientParams* params);

// Width and height of a gradient's image: 256 x 1 for linear gradients, side x side for
// radial and focal ones; false for other types.
bool Qvx_GradientImageExtent(const QvxGradientDef& gradient, uint32_t side, uint32_t* width, uint32_t* height);

// Renders the image into `rgba` (bytes R, G, B, A; width x height pixels as
// Qvx_GradientImageExtent gives, rows `pitch` bytes apart, 0 for 4 x width). False for
// other types.
bool Qvx_RenderGradientPixels(const QvxGradientDef& gradient, uint32_t side, uint8_t* rgba, size_t pitch = 0);

// The gradient's image as an RGBA image in `heap` (the global heap when null); null for
// other types or without memory.
QvxImage* Qvx_RenderGradientImage(const QvxGradientDef& gradient, const QvxGradientParams* params, VMemoryHeap* heap);

// The cache key of a gradient image (kind 3): it holds the gradient, hashes and compares
// its records, so that equal gradients of any fill, shape or movie find one image.
QvxCacheKey Qvx_MakeGradientKey(QvxGradientDef* gradient);
extern const QvxCacheKeyOps& Qvx_GradientKeyOps;

// Turns a rendered gradient image into the image resource (use 2) that the resource
// cache keeps under `key`: the image creator of the load, which makes an image holder of
// it for the renderer. The resource must answer `key` as its cache key.
class QvxGradientImageFactory
{
public:
    virtual QvxResource* MakeGradientImageResource(QvxImage* image, const QvxCacheKey& key, VMemoryHeap* heap,
                                                   bool threaded) = 0;

protected:
    ~QvxGradientImageFactory() = default;
};

// The gradient's image resource from the cache: made (rendered and handed to the
// factory) by the first caller, waited for by callers on other threads meanwhile, and
// shared by every later one. Null when it cannot be made; the cache slot then fails with
// "Failed to create gradient". The caller gets a reference.
QvxResource* Qvx_CreateGradientImage(QvxGradientDef* gradient, QvxResourceCache* cache,
                                     const QvxGradientParams* params, QvxGradientImageFactory* factory,
                                     QvxLogState* log, bool threaded);
