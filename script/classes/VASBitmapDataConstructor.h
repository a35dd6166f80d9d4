#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The class object of flash.display.BitmapData, holding the static "loadBitmap". It
// makes no instance for `new`: a BitmapData comes from loadBitmap, or from calling the
// class as a function.
class VASBitmapDataConstructor : public VASNativeFunction
{
public:
    explicit VASBitmapDataConstructor(const VASLookupContext& lookup);
    static VASBitmapDataConstructor* Create(const VASLookupContext& lookup);

protected:
    ~VASBitmapDataConstructor() override = default;
};

// BitmapData(...): ignores `this` and the arguments and answers a new BitmapData without
// an image.
void VAS_BitmapDataConstructorNative(const VASCallInfo& info);
// BitmapData.loadBitmap(name): the argument as text to VASBitmapData::LoadBitmap; null
// without an argument or when nothing loads.
void VAS_BitmapDataLoadBitmap(const VASCallInfo& info);
// The factory of the BitmapData class (on flash.display).
VASClosureRef VAS_BitmapDataClassFactory(VASRuntime* runtime);
