/*
 * Creates snapshot objects for movie clips and finds the snapshot text behind a script object.
 * VAS_MakeTextSnapshot creates the instance and then fills it from the sprite; the prototype's
 * methods later reach that text through VAS_GetSnapshotText.
 */
#include "script/classes/VASTextSnapshotInstance.h"

#include "kernel/containers/VArray.h"
#include "player/sprite/QvxSprite.h"
#include "script/classes/VASTextSnapshotPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/QvxStaticTextInstance.h"

VASTextSnapshotInstance::VASTextSnapshotInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinTextSnapshot))
{
}

VASTextSnapshotInstance* VASTextSnapshotInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASTextSnapshotInstance(ctx);
}

void VASTextSnapshotInstance::Build(QvxSprite* sprite)
{
    if (!sprite)
        return;
    VArray<QvxCharacter*> texts;
    sprite->CollectStaticText(&texts);
    // The order of the collected list is kept, since it decides the character positions scripts
    // use.
    for (QvxCharacter* character : texts)
        // Only the player's static text instances carry lines to read.
        if (QvxStaticTextInstance* text = dynamic_cast<QvxStaticTextInstance*>(character))
            m_snapshot.AddStaticText(text);
}

QvxSnapshotText* VAS_GetSnapshotText(VASScriptable* object)
{
    if (!object || object->GetObjectType() != kVASObjectTextSnapshot || !object->ToScriptObject())
        return nullptr;
    // Instance and prototype report the same object type but are different classes, so this test
    // has to pick the cast; the wrong one would read the snapshot at the wrong place.
    if (object->IsPrototypeObject())
        return &static_cast<VASTextSnapshotPrototype*>(object->ToScriptObject())->Snapshot();
    return &static_cast<VASTextSnapshotInstance*>(object->ToScriptObject())->Snapshot();
}

VASScriptObject* VAS_MakeTextSnapshot(VASRunContext& ctx, VASScriptTarget* clip)
{
    QvxSprite* sprite = dynamic_cast<QvxSprite*>(clip);
    if (!sprite || !ctx.GetRuntime())
        return nullptr;
    VASTextSnapshotInstance* snapshot = VASTextSnapshotInstance::Create(ctx);
    // If creation failed, the null goes back to the caller as it is.
    if (snapshot)
        snapshot->Build(sprite);
    return snapshot;
}
