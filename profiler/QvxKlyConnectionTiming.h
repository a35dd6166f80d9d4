#pragma once

#include <cstdint>

// How long the profiler connection waits between its periodic steps, in milliseconds.
// The defaults are what analyzers expect of a running program; the wire format does not
// depend on them. A host may set them before the connection starts; tests shorten them
// so that what they check (a heartbeat, a lost client, the next announcement) comes in
// tens of milliseconds instead of seconds.
struct QvxKlyConnectionTiming
{
    // Silence from this side for longer than this sends a heartbeat; a peer silent for
    // twice as long is lost. 0 turns both off.
    uint32_t heartbeatInterval = 1000;
    // Between two announcements while no client is connected.
    uint32_t announceInterval = 1000;
    // Before a connect that failed is tried again.
    uint32_t retryInterval = 1000;
    // How long an idle socket thread waits before it looks at its socket and queue again.
    uint32_t socketPoll = 10;
    // How long the idle message thread, and the announcement listener, wait before they
    // look at their queues or socket again.
    uint32_t messagePoll = 100;
    // The span over which the send and receive rates are measured.
    uint32_t rateInterval = 1000;
};
