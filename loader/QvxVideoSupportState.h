#pragma once

#include "loader/QvxState.h"

class QvxLoadProcess;
struct QvxTagInfo;

// Video support (state id 35), supplied by a host that plays video: it reads the
// DefineVideoStream tags of the movies it loads.
class QvxVideoSupportState : public QvxState
{
public:
    QvxVideoSupportState() : QvxState(kQvxStateVideoSupport) {}

    // Reads a DefineVideoStream tag from the load process's current stream.
    virtual void ReadDefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag) = 0;

protected:
    ~QvxVideoSupportState() override = default;
};
