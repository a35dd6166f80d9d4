#pragma once

#include "loader/states/QvxState.h"

class QvxLoadProcess;
class QvxScriptCharacter;
class VASScriptObject;
struct QvxTagInfo;

// Video support (state id 35), supplied by a host that plays video: it reads the
// DefineVideoStream tags of the movies it loads.
class QvxVideoSupportState : public QvxState
{
public:
    QvxVideoSupportState() : QvxState(kQvxStateVideoSupport) {}

    // Reads a DefineVideoStream tag from the load process's current stream.
    virtual void ReadDefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag) = 0;
    // MovieClip.attachAudio: the clip plays the audio of a stream or microphone object
    // (object type 34). A host without such sources ignores it.
    virtual void AttachAudio(VASScriptObject* source, QvxScriptCharacter* clip)
    {
        (void)source;
        (void)clip;
    }

protected:
    ~QvxVideoSupportState() override = default;
};
