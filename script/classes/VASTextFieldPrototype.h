#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/field/VASTextFieldInstance.h"

class QvxTextFieldInstance;

// TextField.prototype: an object of the TextField kind (type 13) that keeps the IME
// composition styles every field without a set of its own uses (the defaults until a
// script changes them). It carries, in this order: addListener, broadcastMessage and
// removeListener; the standard methods; the property names a field answers itself as
// unset placeholders (restrict holds null); and the extension methods, installed
// whether or not the script extensions are on.
class VASTextFieldPrototype : public VASProtoObject, public VASImeStyleHolder
{
public:
    VASTextFieldPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    // With every member above; null without memory.
    static VASTextFieldPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectTextFieldClass; }

    const QvxImeStyleSet* GetImeStyles() const override { return &m_imeStyles; }
    void SetImeStyles(const QvxImeStyleSet& styles) override { m_imeStyles = styles; }

protected:
    ~VASTextFieldPrototype() override = default;

private:
    QvxImeStyleSet m_imeStyles;
};

// getDepth, getTextFormat, getNewTextFormat, setTextFormat, setNewTextFormat, replaceSel,
// replaceText, removeTextField.
extern const VASMethodEntry kVASTextFieldPrototypeMethods[];
// appendText, appendHtml, the clipboard methods, the character and line queries, the
// IME composition styles and image substitution.
extern const VASMethodEntry kVASTextFieldExtensionMethods[];

// The text field `this` refers to, or null (a script's new TextField(), any other
// object): the methods then leave their result undefined.
QvxTextFieldInstance* VAS_TextFieldThis(const VASCallInfo& info);

// TextField.getFontList(): a new Array of the names of the fonts the caller's movie
// embeds, the font library's and the font provider's, each name once.
void VAS_TextFieldGetFontList(const VASCallInfo& info);
