#pragma once

#include <cstdint>

#include "script/vm/objects/VASScriptObject.h"
#include "text/edit/QvxImeStyleSet.h"

class QvxTextFieldInstance;
class VASRuntime;

// What keeps an IME style set of its own: a text field's object and the TextField
// prototype (both of object type 13).
class VASImeStyleHolder
{
public:
    // The holder's own set; null until one is set.
    virtual const QvxImeStyleSet* GetImeStyles() const = 0;
    virtual void SetImeStyles(const QvxImeStyleSet& styles) = 0;

    // The holder of an object of type 13, else null.
    static VASImeStyleHolder* Of(VASScriptObject* object);

protected:
    virtual ~VASImeStyleHolder() = default;
};

// The script object of one text field (a TextField object, type 13): the members scripts
// set on the field that are not properties live here, and the IME composition styles
// scripts gave the field. It refers to its field weakly: the field clears the link when
// it dies, while scripts may keep the object longer.
class VASTextFieldInstance : public VASScriptObject, public VASImeStyleHolder
{
public:
    // The object of `field` in the runtime's heap, with the prototype (may be null);
    // null without memory.
    static VASTextFieldInstance* Create(QvxTextFieldInstance* field, VASRuntime* runtime, VASScriptObject* prototype);

    int GetObjectType() const override { return kVASObjectTextFieldClass; }
    VASScriptTarget* GetOwnerCharacter() override;

    // The field while it lives, else null.
    QvxTextFieldInstance* GetField() const { return m_field; }
    // The field is going.
    void DetachField() { m_field = nullptr; }

    // The object's own IME style set; null until one is set.
    const QvxImeStyleSet* GetImeStyles() const override { return m_hasImeStyles ? &m_imeStyles : nullptr; }
    void SetImeStyles(const QvxImeStyleSet& styles) override
    {
        m_imeStyles = styles;
        m_hasImeStyles = true;
    }

protected:
    VASTextFieldInstance(VASCycleCollector* collector, VASScriptObject* prototype, QvxTextFieldInstance* field);
    ~VASTextFieldInstance() override = default;

private:
    QvxTextFieldInstance* m_field;  // not counted
    QvxImeStyleSet m_imeStyles;
    bool m_hasImeStyles = false;
};
