/*
 * Turns a gradient's colour stops into an RGBA image and shares that image through the resource
 * cache. The stops first become a 256-entry ramp; a linear gradient is that ramp as one row, while
 * radial and focal ones turn each pixel's position into a ramp index. Qvx_CreateGradientImage
 * looks up the gradient's key, and only the caller that gets a new slot renders, hands the image
 * to the factory and settles the slot. QvxFocalSampler needs Prepare before Ratio.
 */
#include "render/fill/QvxGradientImage.h"

#include <cmath>
#include <initializer_list>

#include "loader/image/QvxImage.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceTable.h"

namespace
{
uint32_t Channel(uint32_t color, int shift)
{
    return color >> shift & 0xFF;
}
}

void Qvx_BuildGradientColorTable(uint32_t (&out)[256], const QvxGradientRecord* records, uint32_t count, float gamma)
{
    if (count == 0)
    {
        for (uint32_t& entry : out)
            entry = 0xFF000000;
        return;
    }
    if (count == 1)
    {
        for (uint32_t& entry : out)
            entry = records[0].color;
        return;
    }

    // Channel values go to a 0-65535 scale. With gamma 1 that is exact, 255 x 257 = 65535, so the
    // blend below needs integer arithmetic only.
    int32_t table[256];
    const bool linear = gamma == 1.0f;
    for (int i = 0; i < 256; ++i)
        table[i] = linear ? i * 257 : int32_t(std::floor(std::pow(i / 255.0, double(gamma)) * 65535.0 + 0.5));
    const double inverse = 1.0 / double(gamma);

    // p is the first ramp entry not yet filled; entries below the first stop take its colour.
    uint32_t p = records[0].ratio;
    for (uint32_t j = 0; j < p; ++j)
        out[j] = records[0].color;
    for (uint32_t r = 1; r < count; ++r)
    {
        uint32_t c0 = records[r - 1].color;
        uint32_t c1 = records[r].color;
        // A stop whose ratio is not above p gives an empty span, so p never moves back and n is
        // never zero inside the loop.
        uint32_t e = records[r].ratio > p ? records[r].ratio : p;
        int32_t n = int32_t(e - p);
        for (uint32_t j = p; j < e; ++j)
        {
            // k runs from 1 to n, so the span's last entry reaches the right-hand colour. With
            // gamma 1, black at 0 to white at 255 gives entry 0 the value 1 and entry 254 the
            // value 255.
            int32_t k = int32_t(j - p + 1);
            uint32_t color = 0;
            for (int shift : {16, 8, 0})
            {
                int32_t a = int32_t(Channel(c0, shift));
                int32_t b = int32_t(Channel(c1, shift));
                int32_t value;
                if (linear)
                {
                    value = a + k * (table[b] - table[a]) / (n * 257);
                }
                else
                {
                    int32_t v = table[a] + k * (table[b] - table[a]) / n;
                    value = int32_t(std::floor(std::pow(v / 65535.0, inverse) * 255.0 + 0.5));
                }
                color |= uint32_t(value < 0 ? 0 : value > 255 ? 255 : value) << shift;
            }
            // Alpha is blended straight, whatever the gamma.
            int32_t a0 = int32_t(Channel(c0, 24));
            int32_t a1 = int32_t(Channel(c1, 24));
            color |= uint32_t(a0 + k * (a1 - a0) / n) << 24;
            out[j] = color;
        }
        p = e;
    }
    for (uint32_t j = p; j < 256; ++j)
        out[j] = records[count - 1].color;
}

void QvxFocalSampler::Prepare(double radius, double focusX, double focusY)
{
    r = radius;
    fx = focusX;
    fy = focusY;
    r2 = r * r;
    double denominator = r2 - fx * fx - fy * fy;
    // A focus on the circle makes the denominator zero, so it moves one unit towards the centre.
    // With r = 31 and fx = 31, fx becomes 30 and the denominator 961 - 900 = 61.
    if (denominator == 0.0)
    {
        if (fx != 0.0)
            fx += fx > 0.0 ? -1.0 : 1.0;
        if (fy != 0.0)
            fy += fy > 0.0 ? -1.0 : 1.0;
        denominator = r2 - fx * fx - fy * fy;
    }
    k = denominator != 0.0 ? r / denominator : 0.0;
}

// Compares the distance from the focus with how far the ray through the point runs before it meets
// the circle. With r = 31 and focus (15.5, 0), the point (31, 0) gives (240.25 + 480.5) x 31 /
// 720.75 = 31. The fabs keeps rounding from putting a negative number under the root.
double QvxFocalSampler::Ratio(double x, double y) const
{
    double dx = x - fx;
    double dy = y - fy;
    double c = fy * dx - fx * dy;
    return (dx * fx + dy * fy + std::sqrt(std::fabs((dx * dx + dy * dy) * r2 - c * c))) * k;
}

uint32_t Qvx_GradientImageSize(const QvxGradientDef& gradient, const QvxGradientParams* params)
{
    if (params)
        return Qvx_GradientImageSize(gradient, params->ImageSize(), params->IsAdaptive());
    return Qvx_GradientImageSize(gradient, 0, true);
}

uint32_t Qvx_GradientImageSize(const QvxGradientDef& gradient, uint32_t fixedSize, bool adaptive)
{
    if (!adaptive)
        return fixedSize ? fixedSize : 64;
    double b = 0.0;
    const QvxGradientRecord* records = gradient.Records();
    for (uint32_t i = 1; i < gradient.RecordCount(); ++i)
    {
        // Stops at the same or a lower ratio have no span to divide by, so a hard step does not
        // count towards the steepness.
        if (records[i].ratio <= records[i - 1].ratio)
            continue;
        double span = double(records[i].ratio - records[i - 1].ratio);
        for (int shift : {24, 16, 8, 0})
        {
            double change = std::fabs(double(Channel(records[i].color, shift)) - double(Channel(records[i - 1].color, shift)));
            if (change / span > b)
                b = change / span;
        }
    }
    if (b == 0.0)
        return 64;
    if (gradient.LinearRgb())
        b *= 1.5;
    // A focal point near the edge squeezes the colours on one side, so the steepness is raised: at
    // 0.75 it is divided by 0.26.
    double focal = std::fabs(double(gradient.FocalPoint()));
    if (gradient.Type() == kQvxGradientFocal && focal > 0.5)
        b /= 1.01 - focal;
    // A focal point beyond 1.01 turns the quotient negative; zero keeps the square root below
    // valid.
    if (!(b > 0.0))
        b = 0.0;
    static const uint32_t kSides[18] = {16, 16, 32, 32, 64, 64, 64, 128, 128, 128, 128, 128, 128, 256, 256, 256, 256, 256};
    // Black to white over 0-255 has b = 1: the root of 5.9 is about 2.4, so entry 2 gives side 32.
    // The cap is applied before the conversion, which keeps large roots inside the table.
    double root = std::sqrt((b + 0.18) * 5.0);
    uint32_t i = root >= 17.0 ? 17 : uint32_t(root);
    return kSides[i];
}

bool Qvx_GradientImageExtent(const QvxGradientDef& gradient, uint32_t side, uint32_t* width, uint32_t* height)
{
    switch (gradient.Type())
    {
    case kQvxGradientLinear:
        *width = 256;
        *height = 1;
        return true;
    case kQvxGradientRadial:
    case kQvxGradientFocal:
        *width = *height = side;
        return true;
    default:
        *width = *height = 0;
        return false;
    }
}

namespace
{
void PutPixel(uint8_t* p, uint32_t color)
{
    p[0] = uint8_t(color >> 16);
    p[1] = uint8_t(color >> 8);
    p[2] = uint8_t(color);
    p[3] = uint8_t(color >> 24);
}

// Rounds position / r to a ramp index: 15.5 with r = 31 gives 128. Anything past the end, and a
// NaN, fails the range test and takes the last entry.
uint32_t RampIndex(double position, double r)
{
    double v = std::floor(position * 256.0 / r + 0.5);
    return v >= 0.0 && v <= 255.0 ? uint32_t(v) : 255;
}
}

bool Qvx_RenderGradientPixels(const QvxGradientDef& gradient, uint32_t side, uint8_t* rgba, size_t pitch)
{
    uint32_t width, height;
    if (!Qvx_GradientImageExtent(gradient, side, &width, &height))
        return false;
    if (pitch == 0)
        pitch = size_t(4) * width;
    uint32_t ramp[256];
    Qvx_BuildGradientColorTable(ramp, gradient.Records(), gradient.RecordCount(),
                                gradient.LinearRgb() ? kQvxLinearRgbGamma : 1.0f);
    if (gradient.Type() == kQvxGradientLinear)
    {
        for (uint32_t x = 0; x < 256; ++x)
            PutPixel(rgba + 4 * x, ramp[x]);
        return true;
    }

    const uint32_t n = side;
    const double h = double(n / 2);
    const double r = h - 1.0;
    QvxFocalSampler focal;
    const bool isFocal = gradient.Type() == kQvxGradientFocal;
    if (isFocal)
        focal.Prepare(r, r * double(gradient.FocalPoint()), 0.0);
    for (uint32_t y = 0; y < n; ++y)
    {
        uint8_t* row = rgba + pitch * y;
        for (uint32_t x = 0; x < n; ++x)
        {
            // The outermost ring of pixels stays at index 255, so clamped sampling outside the
            // square repeats the last colour.
            uint32_t index = 255;
            if (x >= 1 && y >= 1 && x + 2 <= n && y + 2 <= n)
            {
                double px = double(x) + 0.5 - h;
                double py = double(y) + 0.5 - h;
                double position = isFocal ? focal.Ratio(px, py) : std::sqrt(px * px + py * py);
                index = RampIndex(position, r);
            }
            PutPixel(row + 4 * x, ramp[index]);
        }
    }
    return true;
}

QvxImage* Qvx_RenderGradientImage(const QvxGradientDef& gradient, const QvxGradientParams* params, VMemoryHeap* heap)
{
    uint32_t side = Qvx_GradientImageSize(gradient, params);
    uint32_t width, height;
    if (!Qvx_GradientImageExtent(gradient, side, &width, &height))
        return nullptr;
    QvxImage* image = QvxImage::Create(Image_RGBA, width, height, heap);
    if (!image)
        return nullptr;
    Qvx_RenderGradientPixels(gradient, side, image->GetPixels(), image->GetPitch());
    return image;
}

namespace
{
class GradientKeyOps final : public QvxCacheKeyOps
{
public:
    void AddRef(void* data) const override { static_cast<QvxGradientDef*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<QvxGradientDef*>(data)->Release(); }
    uint32_t KeyKind() const override { return kQvxKeyGradient; }
    uint32_t Hash(const void* data) const override { return static_cast<const QvxGradientDef*>(data)->KeyHash(); }
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        // The ops pointer is tested first; only then is the other key's data known to be a
        // gradient and the cast valid.
        return other.Ops() == this &&
               static_cast<const QvxGradientDef*>(data)->KeyEquals(*static_cast<const QvxGradientDef*>(other.Data()));
    }
};

const GradientKeyOps kGradientKeyOps;
}

const QvxCacheKeyOps& Qvx_GradientKeyOps = kGradientKeyOps;

QvxCacheKey Qvx_MakeGradientKey(QvxGradientDef* gradient)
{
    if (!gradient)
        return QvxCacheKey();
    gradient->AddRef();
    return QvxCacheKey(&kGradientKeyOps, gradient);
}

QvxResource* Qvx_CreateGradientImage(QvxGradientDef* gradient, QvxResourceCache* cache,
                                     const QvxGradientParams* params, QvxGradientImageFactory* factory,
                                     QvxLogState* log, bool threaded)
{
    (void)log;
    if (!gradient || !cache || !cache->Table())
        return nullptr;
    QvxResourceTable* table = cache->Table();
    QvxCacheKey key = Qvx_MakeGradientKey(gradient);
    QvxCacheLookup lookup;
    if (table->BeginLookup(key, &lookup) != QvxCacheLookup::kNewSlot)
        return lookup.WaitForResource();

    VMemoryHeap* heap = table->ImageHeap();
    QvxImage* image = Qvx_RenderGradientImage(*gradient, params, heap);
    QvxResource* resource = image && factory ? factory->MakeGradientImageResource(image, key, heap, threaded) : nullptr;
    if (image)
        image->Release();
    // The slot must be settled on both paths, since other callers may be waiting on it.
    if (!resource)
    {
        lookup.Slot()->Fail("Failed to create gradient");
        return nullptr;
    }
    lookup.Slot()->Resolve(resource);
    return resource;
}
