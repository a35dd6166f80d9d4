#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"

class QvxKlySwdFileMsg;
class QvxKlySwdRequestMsg;
class QvxKlySourceFileMsg;
class QvxKlySourceRequestMsg;
class QvxKlyFrameDataMsg;
class QvxKlyCurrentStateMsg;
class QvxKlyLogMsg;
class QvxKlyAppControlMsg;
class QvxKlyAnnounceMsg;
class QvxKlyImageRequestMsg;
class QvxKlyImageDataMsg;
class QvxKlyFontRequestMsg;
class QvxKlyFontDataMsg;

// The receiving end of profiler messages. A message's Accept calls the operation of its
// kind; each answers whether it handled the message, and the base handles nothing. The
// connection's threads call these, never the application's.
class QvxKlyMsgHandler : public VRefCounted
{
public:
    virtual bool OnSwdFile(QvxKlySwdFileMsg* msg);
    virtual bool OnSwdRequest(QvxKlySwdRequestMsg* msg);
    virtual bool OnSourceFile(QvxKlySourceFileMsg* msg);
    virtual bool OnSourceRequest(QvxKlySourceRequestMsg* msg);
    virtual bool OnFrameData(QvxKlyFrameDataMsg* msg);
    virtual bool OnCurrentState(QvxKlyCurrentStateMsg* msg);
    virtual bool OnLog(QvxKlyLogMsg* msg);
    virtual bool OnAppControl(QvxKlyAppControlMsg* msg);
    virtual bool OnAnnounce(QvxKlyAnnounceMsg* msg);
    virtual bool OnImageRequest(QvxKlyImageRequestMsg* msg);
    virtual bool OnImageData(QvxKlyImageDataMsg* msg);
    virtual bool OnFontRequest(QvxKlyFontRequestMsg* msg);
    virtual bool OnFontData(QvxKlyFontDataMsg* msg);
    // Whether the sockets of this handler's connection start the socket library.
    virtual bool NeedsSocketStartup();

    // The peer that last announced itself; only an announcement listener writes them.
    uint32_t m_peerAddress = 0; // IPv4, host order
    uint32_t m_peerPort = 0;
    VStringInOwnerHeap m_peerName;

protected:
    ~QvxKlyMsgHandler() override = default;
};
