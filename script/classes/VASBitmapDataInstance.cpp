/*
 * Implements the bitmap object scripts see, which keeps counted references to an image and, when
 * given, to the owner behind it. SetImage swaps both and stores a fresh "rectangle" member, while
 * width and height are measured from the image at each read and cannot be written. The references
 * are given up by Finalize or the destructor, whichever comes first. The prototype's methods at
 * the end apply the same write rule to width and height.
 */
#include "script/classes/VASBitmapDataInstance.h"

#include <cstring>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResource.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
enum SizeName
{
    kNotSize,
    kWidth,
    kHeight,
};

// The match is exact and case-sensitive: "width" gives kWidth, "Width" gives kNotSize.
SizeName FindSizeName(const VASAtom& name)
{
    const char* text = name.IsEmpty() ? "" : name.GetText();
    if (std::strcmp(text, "width") == 0)
        return kWidth;
    if (std::strcmp(text, "height") == 0)
        return kHeight;
    return kNotSize;
}
}  // namespace

VASBitmapDataInstance::VASBitmapDataInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinBitmapData))
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // Width and height exist as read-only members from the start, but hold only an unset value;
    // GetMember answers the real size once there is an image. They are stored raw because
    // SetMember drops writes to these two names.
    VASVariant placeholder;
    placeholder.SetUnset();
    SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinWidth), placeholder, kVASAttrReadOnly);
    SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinHeight), placeholder, kVASAttrReadOnly);
}

VASBitmapDataInstance* VASBitmapDataInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASBitmapDataInstance(ctx);
}

VASBitmapDataInstance::~VASBitmapDataInstance()
{
    ReleaseImage();
}

// Clearing both pointers makes a second call harmless, which matters because Finalize and the
// destructor each call this.
void VASBitmapDataInstance::ReleaseImage()
{
    // The image first: the owner may be what keeps it valid.
    if (m_image)
        m_image->Release();
    m_image = nullptr;
    if (m_owner)
        m_owner->Release();
    m_owner = nullptr;
}

void VASBitmapDataInstance::Finalize()
{
    ReleaseImage();
    VASScriptObject::Finalize();
}

void VASBitmapDataInstance::GetImageSize(QvxResource* image, double* width, double* height)
{
    *width = 0.0;
    *height = 0.0;
    // The outputs are already 0, so a resource that is no image, or an image without information,
    // measures 0 by 0. The test must also come before the cast below.
    if (!QvxBitmapResource::IsImageResource(image))
        return;
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(image)->GetImageInfo();
    if (!info)
        return;
    const QvxImageRect rect = info->GetRect();
    *width = double(rect.Width());
    *height = double(rect.Height());
}

void VASBitmapDataInstance::SetImage(VASRunContext& ctx, QvxResource* image, QvxResource* owner)
{
    // The new references are taken before the old ones are released, in case the same image is set
    // again. With a count of 1 held only by this object, the count goes to 2 and back to 1;
    // released first, it would reach 0 and the image would be lost.
    if (owner)
        owner->AddRef();
    if (image)
        image->AddRef();
    ReleaseImage();
    m_image = image;
    m_owner = owner;

    // The rectangle comes from the Rectangle constructor scripts see now.
    double width, height;
    GetImageSize(image, &width, &height);
    VASVariant rectangle;
    if (VASScriptObject* package = VAS_GeomPackage(ctx.GetRuntime()))
        ctx.NewObjectFromMember(package, ctx.GetRuntime()->GetBuiltin(kVASBuiltinRectangle), 0, -1, &rectangle);
    // What scripts see as Rectangle may yield something other than an object, so the type is
    // checked before values are set. A 200 by 100 image gives 0, 0, 200, 100.
    if (VASScriptable* object = rectangle.GetType() == kVASTypeObject ? rectangle.GetObject() : nullptr)
        VASRectangleInstance::SetValues(object, ctx.GetLookup(), VASVariant(int32_t(0)), VASVariant(int32_t(0)),
                                        VASVariant(width), VASVariant(height));
    // Stored in either case, so the rectangle of an earlier image never remains. Unlike width and
    // height it is an ordinary stored value, made once for each SetImage.
    SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern("rectangle"), rectangle, kVASAttrReadOnly);
}

bool VASBitmapDataInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // Without an image even width and height take the ordinary lookup.
    const SizeName which = m_image ? FindSizeName(name) : kNotSize;
    if (which == kNotSize)
        return VASScriptObject::GetMember(ctx, name, out);
    double width, height;
    GetImageSize(m_image, &width, &height);
    out->SetNumber(which == kWidth ? width : height);
    return true;
}

bool VASBitmapDataInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    // The write is dropped but reported as handled, whether or not an image is set.
    if (IsSizeName(name))
        return true;
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

bool VASBitmapDataInstance::IsSizeName(const VASAtom& name)
{
    return FindSizeName(name) != kNotSize;
}

QvxResource* VASBitmapDataInstance::GetImage(VASScriptObject* object)
{
    // The prototype is a different C++ type, so it must be excluded before the cast. The image is
    // returned without an added reference; a caller that keeps it must take its own.
    if (!object || object->GetObjectType() != kVASObjectBitmapData || object->IsPrototypeObject())
        return nullptr;
    return static_cast<VASBitmapDataInstance*>(object)->m_image;
}

VASBitmapDataPrototype::VASBitmapDataPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASBitmapDataPrototype* VASBitmapDataPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASBitmapDataPrototype(lookup, parent);
}

bool VASBitmapDataPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                       uint8_t attributes)
{
    // Assigning width or height on the prototype is likewise accepted and ignored, so scripts
    // cannot put their own value there this way.
    if (VASBitmapDataInstance::IsSizeName(name))
        return true;
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}
