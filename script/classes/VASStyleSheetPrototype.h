#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"
#include "text/html/QvxStyleTable.h"

// StyleSheet.prototype: a StyleSheet kind with a style table of its own (empty unless a
// script calls the methods on the prototype).
class VASStyleSheetPrototype : public VASProtoObject
{
public:
    VASStyleSheetPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASStyleSheetPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectStyleSheet; }
    void Finalize() override;

    QvxStyleTable& Styles() { return m_styles; }

protected:
    ~VASStyleSheetPrototype() override = default;

private:
    QvxStyleTable m_styles;
};

// clear, getStyle, getStyleNames, load, parseCSS, setStyle, transform.
extern const VASMethodEntry kVASStyleSheetPrototypeMethods[];

// The colour of a CSS colour value as transform reads it: the value without its first
// character as a hexadecimal number (leading blanks, a sign and a 0x prefix accepted,
// reading stops at the first non-digit and never past the value, a 32-bit result that
// saturates), its low 24 bits. False, stating no colour, for a value of one character or
// none.
bool VAS_ReadStyleColor(const char* value, size_t length, uint32_t* rgb);
// Whether a value names the keyword under transform's rule: the first
// min(value length, keyword length) bytes equal, case-sensitively.
bool VAS_MatchesStyleKeyword(const char* value, size_t length, const char* keyword);
