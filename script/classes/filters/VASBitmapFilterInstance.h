#pragma once

#include <cstdint>

#include "render/QvxFilterDesc.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;

// The script filter objects of flash.filters are thin faces over one QvxFilterDesc, the
// record the SWF filter-list reader fills and the display pass draws from. The
// description is a filter object's whole state: its properties are not members but are
// converted from and into the description on every read and write, so a value written
// reads back in the description's own form (an integral angle, an alpha in 1/255 steps,
// a float blur). Every class (BitmapFilter and the five filters) is described by one
// VASFilterClass; the instance and the prototype kinds below serve all of them.

// A filter property and the conversion it takes; the names a class handles map to these.
enum VASFilterProperty : uint8_t
{
    kVASFilterAlpha,           // alpha byte of the colour
    kVASFilterShadowAlpha,     // alpha byte of the second colour
    kVASFilterColor,           // colour, low 24 bits
    kVASFilterShadowColor,     // second colour, low 24 bits
    kVASFilterAngle,           // tenths of a degree
    kVASFilterDistance,        // twips
    kVASFilterBlurX,
    kVASFilterBlurY,
    kVASFilterStrength,
    kVASFilterQuality,         // passes: written truncated to 64 bits, low 32 kept
    kVASFilterQuality16,       // passes: written truncated to 32 bits, low 16 sign-extended
    kVASFilterInner,           // flag word bit 0x200
    kVASFilterKnockout,        // kind byte bit 0x20 (and flag word bit 0x100 on write)
    kVASFilterHideObject,      // kind byte bit 0x40 (and flag word bit 0x400 on write)
    kVASFilterType,            // "inner" / "outer" over flag word bit 0x200
    kVASFilterMatrix,          // the 4 x 5 colour matrix as an Array of 20 numbers
};

struct VASFilterPropertyName
{
    const char* name;
    VASFilterProperty property;
};

// One filter class. The tables end with a row whose name is null.
struct VASFilterClass
{
    uint32_t builtinId = 0;  // also the object type of its instances and prototype
    const char* name = "";
    uint8_t kind = 0;          // kind byte of a new instance
    uint32_t initialFlags = 0; // flag word of a new instance
    const VASFilterPropertyName* reads = nullptr;   // names computed by GetMember
    const VASFilterPropertyName* writes = nullptr;  // names computed by SetMember
};

// A filter object made by a class: a plain object followed by its description.
class VASBitmapFilterInstance : public VASScriptObject
{
public:
    // The initial description of the class: its kind and flag word, blur 5 x 5, passes
    // 1, strength 1, identity colour transform and colour matrix, everything else zero.
    VASBitmapFilterInstance(VASRunContext& ctx, const VASFilterClass& filterClass);
    // In the runtime's heap with one reference, linked to the class's registered
    // prototype; null when memory runs out.
    static VASBitmapFilterInstance* Create(VASRunContext& ctx, const VASFilterClass& filterClass);

    int GetObjectType() const override { return int(m_class->builtinId); }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    QvxFilterDesc& Desc() { return m_desc; }
    const VASFilterClass& Class() const { return *m_class; }

    // The description of any filter object (instance or prototype of one of the filter
    // classes, object types 37 to 42); null for every other object.
    static QvxFilterDesc* GetDesc(VASScriptable* object);
    // The class's initial description.
    static void InitDesc(QvxFilterDesc* desc, const VASFilterClass& filterClass);

protected:
    ~VASBitmapFilterInstance() override = default;

private:
    const VASFilterClass* m_class;
    QvxFilterDesc m_desc;
};

// The prototype of a filter class: a filter object too, carrying an initial
// description. Property writes change that description; reads are the plain object's.
class VASBitmapFilterPrototype : public VASProtoObject
{
public:
    VASBitmapFilterPrototype(const VASLookupContext& lookup, VASScriptObject* parent,
                             const VASFilterClass& filterClass);
    static VASBitmapFilterPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent,
                                            const VASFilterClass& filterClass);

    int GetObjectType() const override { return int(m_class->builtinId); }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    QvxFilterDesc& Desc() { return m_desc; }

protected:
    ~VASBitmapFilterPrototype() override = default;

private:
    const VASFilterClass* m_class;
    QvxFilterDesc m_desc;
};

// The property a name stands for in a table; false when the table does not have it.
// Names compare by their text, case-sensitively.
bool VAS_FindFilterProperty(const VASFilterPropertyName* table, const VASAtom& name, VASFilterProperty* out);
// A property read from the description.
void VAS_ReadFilterProperty(VASRunContext& ctx, const QvxFilterDesc& desc, VASFilterProperty property,
                            VASVariant* out);
// A property written into the description (the offsets follow angle and distance).
void VAS_WriteFilterProperty(VASRunContext& ctx, QvxFilterDesc& desc, VASFilterProperty property,
                             const VASVariant& value);
// The colour matrix entries of an Array (at most 20, in script order) into the
// description; false, changing nothing, when the value is not an Array.
bool VAS_WriteFilterMatrix(VASRunContext& ctx, QvxFilterDesc& desc, const VASVariant& value);
