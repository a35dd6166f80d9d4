#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class VEvent;

// Connection states a status listener hears of.
enum QvxKlyConnectionStatus : int32_t
{
    kKlyStatusNew = 0,
    kKlyStatusNotConnected = 1,
    kKlyStatusConnected = 2,
};

// Told by a profiler connection when its state changes and when the peer turns out to
// speak an older protocol. It keeps the owner's "connected" event set while a client is
// connected. The owner (the profiler server) derives from it to greet each new client
// and to pass notices on as log messages.
class QvxKlyStatusListener : public VRefCounted
{
public:
    // The event (which may be null) must outlive the listener.
    explicit QvxKlyStatusListener(VEvent* connected) : m_connected(connected) {}

    // On reaching the connected state, greets the client; then sets the connected event
    // when connected and resets it otherwise. Nothing happens when nothing changed.
    virtual void OnStateChange(int32_t newStatus, int32_t oldStatus, const char* text);
    // Sends the version-mismatch notice as a log message of type 2.
    virtual void OnVersionMismatch(uint32_t peerVersion);
    virtual void OnExtraByteChange(uint8_t value) { (void)value; }

protected:
    ~QvxKlyStatusListener() override = default;

    // What the owner sends a client that has just connected.
    virtual void SendGreeting() {}
    // How the owner passes a notice to the client.
    virtual void SendLog(const char* text, uint32_t type)
    {
        (void)text;
        (void)type;
    }

private:
    VEvent* m_connected;
};

// Called by the connection's socket thread once per pass, so that its owner handles one
// received message there; answers whether it handled one.
class QvxKlyMsgArrivedCallback : public VRefCounted
{
public:
    virtual bool OnMessageArrived() = 0;

protected:
    ~QvxKlyMsgArrivedCallback() override = default;
};
