#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"

// TextFormat.prototype: a TextFormat kind with formats of its own (stating nothing) and
// the same property assignment as instances, so that assigning a property of the
// prototype updates its own formats. It has none of the instances' null members.
class VASTextFormatPrototype : public VASProtoObject
{
public:
    VASTextFormatPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASTextFormatPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectTextFormat; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    QvxCharFormat& CharFormat() { return m_charFormat; }
    QvxParaFormat& ParaFormat() { return m_paraFormat; }

protected:
    ~VASTextFormatPrototype() override = default;

private:
    QvxCharFormat m_charFormat;
    QvxParaFormat m_paraFormat;
};

// getTextExtent(text [, width]): the text laid out with the object's formats in a
// temporary text view; a new object with textFieldWidth, textFieldHeight, width, height
// (pixels) and the font's ascent and descent at the format's size. Undefined without
// arguments or without a movie.
void VAS_TextFormatGetTextExtent(const VASCallInfo& info);

extern const VASMethodEntry kVASTextFormatPrototypeMethods[];

// The font metrics getTextExtent reports for a size in twips: the font's ascent and
// descent in em units of 1024 (0 or no font: an ascent of 960 and a descent of
// 1024 - ascent), scaled to pixels and truncated toward zero.
void VAS_TextExtentMetrics(float fontAscent, float fontDescent, uint32_t sizeTwips, int32_t* ascent,
                           int32_t* descent);
