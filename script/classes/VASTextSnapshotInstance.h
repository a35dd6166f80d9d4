#pragma once

#include "script/vm/objects/VASScriptObject.h"
#include "text/QvxSnapshotText.h"

class QvxSprite;
class VASRunContext;

// TextSnapshot: the static text of one movie clip as scripts see it, its characters,
// search, selection and glyph records held in a snapshot text. Scripts get one only from
// MovieClip.getTextSnapshot; the class object makes none. While it lives it keeps the
// static text instances it lists.
class VASTextSnapshotInstance : public VASScriptObject
{
public:
    // Prototype: the registered TextSnapshot prototype; an empty snapshot.
    explicit VASTextSnapshotInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASTextSnapshotInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectTextSnapshot; }

    // Adds the sprite's static texts in display order.
    void Build(QvxSprite* sprite);
    QvxSnapshotText& Snapshot() { return m_snapshot; }

protected:
    ~VASTextSnapshotInstance() override = default;

private:
    QvxSnapshotText m_snapshot;
};

// The snapshot of an object of the TextSnapshot kind (an instance or the prototype);
// null for every other object.
QvxSnapshotText* VAS_GetSnapshotText(VASScriptable* object);

// The class service behind MovieClip.getTextSnapshot: a new instance filled from the
// clip (a sprite), with one reference; null for anything else.
VASScriptObject* VAS_MakeTextSnapshot(VASRunContext& ctx, VASScriptTarget* clip);
