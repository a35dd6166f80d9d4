#pragma once

// A memory fence run on every thread of the process at once, for locks whose usual
// owner takes them without a fence of its own: that owner only keeps the compiler from
// reordering its "held" mark and its check of the "wanted" mark, and the rare other
// thread pays for both sides with this call. Where the system offers no such fence,
// Available answers false and those locks must use ordinary atomics throughout.
class VPlatformProcessFence
{
public:
    // Whether Run works; the first call registers the process with the system.
    static bool Available();
    // A full memory fence on every thread of the process that is running; a thread that
    // is not running passes one at its next switch. Only after Available answered true.
    static void Run();
};
