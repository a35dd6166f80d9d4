#pragma once

#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

class QvxResource;
class VASRunContext;

// flash.display.BitmapData reduced to what a player of this kind needs: a script object
// holding one image resource, loaded from an image the movie exports or from the host
// (VASBitmapData::LoadBitmap). Its "width" and "height" are the image's size in pixels
// (read-only placeholders while it holds none) and "rectangle" a Rectangle of that size.
// Movie clips draw the image it holds (attachBitmap, beginBitmapFill) through GetImage.
class VASBitmapDataInstance : public VASScriptObject
{
public:
    // Without an image, linked to the registered BitmapData prototype, with "width" and
    // "height" as read-only unset placeholders.
    explicit VASBitmapDataInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASBitmapDataInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectBitmapData; }
    // "width" and "height" (case-sensitive) of the image while there is one.
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    // Writes of "width" and "height" are ignored.
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    void Finalize() override;

    // Holds the image and the owner that must outlive it (the movie definition an
    // exported image belongs to, or null), releasing earlier ones, and sets the
    // read-only member "rectangle": a new flash.geom.Rectangle (0, 0, width, height).
    void SetImage(VASRunContext& ctx, QvxResource* image, QvxResource* owner);
    QvxResource* GetImageResource() const { return m_image; }

    // The image resource a BitmapData object holds (no reference added); null for
    // anything else, the prototype and a BitmapData without an image included.
    static QvxResource* GetImage(VASScriptObject* object);
    // The image's width and height in pixels (0 when it reports none).
    static void GetImageSize(QvxResource* image, double* width, double* height);

    // "width" and "height" writes are ignored (answered as handled).
    static bool IsSizeName(const VASAtom& name);

protected:
    ~VASBitmapDataInstance() override;

private:
    void ReleaseImage();

    QvxResource* m_image = nullptr;
    QvxResource* m_owner = nullptr;
};

// BitmapData.prototype: no image; "loadBitmap" is a stub answering undefined; writes of
// "width" and "height" are ignored as on instances.
class VASBitmapDataPrototype : public VASProtoObject
{
public:
    VASBitmapDataPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASBitmapDataPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectBitmapData; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

protected:
    ~VASBitmapDataPrototype() override = default;
};
