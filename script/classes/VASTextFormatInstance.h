#pragma once

#include "script/vm/objects/VASScriptObject.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"

class VASRunContext;

// TextFormat: the script face of one character format and one paragraph format. Each
// property assignment converts the value, stores it as the member and updates the
// matching attribute of the formats at once with its presence bit; null and undefined
// withdraw the attribute. Text fields read the formats (VAS_GetTextFormats) and fill an
// object from theirs (SetCharFormat, SetParaFormat), which sets the members plainly.
//
// Property names compare exactly (case matters in every version). Units as scripts see
// them: size and letterSpacing in points (the formats keep twips), indents, margins,
// leading and tab stops in pixels, color 0xRRGGBB, alpha in percent.
class VASTextFormatInstance : public VASScriptObject
{
public:
    // Prototype: the registered TextFormat prototype; formats stating nothing and the
    // members (null, DontDelete) for the run context's SWF version and extensions.
    explicit VASTextFormatInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASTextFormatInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectTextFormat; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    QvxCharFormat& CharFormat() { return m_charFormat; }
    QvxParaFormat& ParaFormat() { return m_paraFormat; }

    // Copies the format and sets bold, italic, underline, size, font, color,
    // letterSpacing, kerning, url (and alpha with the extensions on) from it; a member
    // whose attribute the format does not state becomes null.
    void SetCharFormat(VASRunContext& ctx, const QvxCharFormat& format);
    // The same for align, bullet, blockIndent, indent, leading, leftMargin, rightMargin
    // and tabStops (a new Array of the stops).
    void SetParaFormat(VASRunContext& ctx, const QvxParaFormat& format);

protected:
    ~VASTextFormatInstance() override = default;

private:
    QvxCharFormat m_charFormat;
    QvxParaFormat m_paraFormat;
};

// The formats of an object of the TextFormat kind (an instance or the prototype); false
// for every other object.
struct VASTextFormats
{
    QvxCharFormat* charFormat = nullptr;
    QvxParaFormat* paraFormat = nullptr;
};
bool VAS_GetTextFormats(VASScriptable* object, VASTextFormats* out);

// The property assignment shared by instances and the prototype: converts the value,
// updates the formats and stores the member on `self` through the plain object store.
bool VAS_AssignTextFormatProperty(VASRunContext& ctx, VASScriptObject* self, const VASTextFormats& formats,
                                  const VASAtom& name, const VASVariant& value, uint8_t attributes);

// Whether the script world's extensions are switched on.
bool VAS_ExtensionsOn(VASRunContext& ctx);
