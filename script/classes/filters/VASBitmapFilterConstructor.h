#pragma once

#include <cstdint>

#include "script/classes/VASClassFrame.h"
#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// flash.filters.BitmapFilter and what the five filter classes share: their class
// objects, their build order, their constructors' frame, "clone", and the making of a
// script filter object from a description (the display list's "filters").

// The class object of a filter class: `new` makes a new instance of the class (its kind
// and initial flag word) before the constructor native runs.
class VASFilterConstructor : public VASNativeFunction
{
public:
    VASFilterConstructor(const VASLookupContext& lookup, VASNativeMethod method, const VASFilterClass& filterClass);
    static VASFilterConstructor* Create(const VASLookupContext& lookup, VASNativeMethod method,
                                        const VASFilterClass& filterClass);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASFilterConstructor() override = default;

private:
    const VASFilterClass* m_class;
};

// BitmapFilter itself: object type 37, no properties, a prototype that the five filter
// prototypes link to. Its class object has no native: calling or constructing it sets
// nothing.
extern const VASFilterClass kVASBitmapFilterClass;

// A filter class's table, and how its constructor fills its object: the defaults (none
// for ColorMatrixFilter), then the arguments present in order (each as a write of that
// property), then the names that enumerate as placeholder members. VASFilterClassTemplate
// makes the class from it.
struct VASFilterConstruction
{
    const VASFilterClass* filterClass = nullptr;
    void (*applyDefaults)(QvxFilterDesc& desc) = nullptr;
    const VASFilterProperty* arguments = nullptr;
    uint32_t argumentCount = 0;
    const char* const* placeholders = nullptr;  // ends with null
};

// The package object "flash.filters" on _global (made when missing); null without
// _global or memory.
VASScriptObject* VAS_FiltersPackage(VASRuntime* runtime);

// The whole constructor of a filter class.
void VAS_ConstructFilter(const VASCallInfo& info, const VASFilterConstruction& construction);
// "clone": a new object of the class holding a copy of this one's description; the
// this-error names the class when `this` is not of its object type.
void VAS_CloneFilter(const VASCallInfo& info, const VASFilterClass& filterClass);

// A filter object of the class, constructed without arguments by the constructor that
// "flash.filters" publishes under the class's name, then given a copy of `desc`. A
// script may have replaced that constructor: the copy goes only into an object of the
// class's own type, otherwise into a new instance of the class made here. The object
// is stored in `out` (undefined when memory ran out).
void VAS_MakeFilterObject(VASRunContext& ctx, const VASFilterClass& filterClass, const QvxFilterDesc& desc,
                          VASVariant* out);
// The script filter object of a kept filter (kinds 0 drop shadow, 1 blur, 2 glow, 3
// bevel, 6 colour matrix), with one reference; null for any other kind.
VASScriptObject* VAS_NewFilterObject(VASRunContext& ctx, const QvxFilterDesc& desc);

// Builds a filter class on "flash.filters" from its description (constructor, prototype
// and "clone" as instance method with attributes 0, so that it enumerates; the parent is
// BitmapFilter's prototype), making sure first that BitmapFilter exists.
VASClosureRef VAS_BuildFilterClass(VASRuntime* runtime, const VASClassDesc& desc);
// The factory of the BitmapFilter class.
VASClosureRef VAS_BitmapFilterClassFactory(VASRuntime* runtime);
