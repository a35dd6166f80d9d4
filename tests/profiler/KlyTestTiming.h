#pragma once

#include "profiler/QvxKlyConnectionTiming.h"

// The connection's timing for tests that talk to it over loopback: its threads look at
// their sockets and queues every 2 ms, so an answer takes milliseconds instead of the
// 100 ms an idle message thread sleeps by default. The heartbeat, announcement and retry
// intervals keep their defaults; a test that checks one of them shortens it itself.
inline QvxKlyConnectionTiming KlyQuickPolls()
{
    QvxKlyConnectionTiming timing;
    timing.socketPoll = 2;
    timing.messagePoll = 2;
    return timing;
}

inline bool KlySameTiming(const QvxKlyConnectionTiming& a, const QvxKlyConnectionTiming& b)
{
    return a.heartbeatInterval == b.heartbeatInterval && a.announceInterval == b.announceInterval &&
           a.retryInterval == b.retryInterval && a.socketPoll == b.socketPoll && a.messagePoll == b.messagePoll &&
           a.rateInterval == b.rateInterval;
}
