/*
 * Ties a script object to its button through one counted path reference, taken in the constructor,
 * given back in the destructor and read again at each owner lookup, so the object itself never
 * holds the character.
 */
#include "player/button/QvxButtonScriptObject.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"

QvxButtonScriptObject::QvxButtonScriptObject(VASCycleCollector* collector, VASScriptObject* prototype,
                                             QvxCharacterPathRef* pathRef)
    : VASScriptObject(collector, prototype), m_pathRef(pathRef)
{
    if (m_pathRef)
        m_pathRef->AddRef();
}

QvxButtonScriptObject::~QvxButtonScriptObject()
{
    if (m_pathRef)
        m_pathRef->Release();
}

QvxButtonScriptObject* QvxButtonScriptObject::Create(VASScriptTarget* button, VASRuntime* runtime,
                                                     VASScriptObject* prototype)
{
    if (!runtime)
        return nullptr;
    // A null button still gets an object; it just has no owner to report.
    QvxCharacterPathRef* ref = button ? button->GetPathRef() : nullptr;
    return new (runtime->GetHeap()) QvxButtonScriptObject(runtime->GetCollector(), prototype, ref);
}

VASScriptTarget* QvxButtonScriptObject::GetOwnerCharacter()
{
    return m_pathRef ? m_pathRef->character : nullptr;
}
