/*
 * Turns connection state changes into a greeting and an event that other threads can wait on, and
 * a protocol mismatch into a log text.
 */
#include "profiler/QvxKlyStatusListener.h"

#include "kernel/text/VMessageFormatter.h"
#include "kernel/thread/VEvent.h"
#include "profiler/QvxKlyMsg.h"

void QvxKlyStatusListener::OnStateChange(int32_t newStatus, int32_t oldStatus, const char* text)
{
    (void)text;
    if (newStatus == oldStatus)
        return;
    if (newStatus == kKlyStatusConnected)
        SendGreeting();
    if (!m_connected)
        return;
    // Signalled only after the greeting, so a thread woken by the event finds SendGreeting already
    // done.
    if (newStatus == kKlyStatusConnected)
        m_connected->Signal();
    else
        m_connected->Reset();
}

void QvxKlyStatusListener::OnVersionMismatch(uint32_t peerVersion)
{
    char text[160];
    VMessageFormatter::Format(text,
                              "KLY message version mismatch (Server {0}, Client {1}) - full functionality may not be "
                              "available",
                              kKlyVersion, peerVersion);
    SendLog(text, 2);
}
