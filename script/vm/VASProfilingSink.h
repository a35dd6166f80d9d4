#pragma once

#include <atomic>
#include <cstdint>

class VASActionData;
class VCallStats;
class VASAtom;
class VASBytecodeFunction;
class VASScriptRoot;

// Where the script machine reports what a profiler wants to know of a movie's scripts:
// the functions its byte code defines and the ids of its action buffers. The profiler
// lives above the script machine and implements this; a movie root hands its sink out
// (VASScriptRoot::GetProfilingSink), and without one nothing is reported.
//
// A script function is keyed by two 32-bit words: high the profiler id of the action
// buffer that holds it, low the SWF offset of its body (the buffer's SWF offset plus
// the body's start in the buffer), the same key under which the profiler times its
// calls.
class VASProfilingSink
{
public:
    virtual ~VASProfilingSink() = default;

    // Describes a function under its key; a key already described keeps its first
    // description.
    virtual void RegisterFunction(uint32_t keyHigh, uint32_t keyLow, const char* name, uint32_t length) = 0;
    // A fresh profiler id for an action buffer (never 0).
    virtual uint32_t NewObjectId() = 0;
    // True while the profiler asks for no function descriptions.
    virtual bool IsRegistrationOff() = 0;

    // Counts one more occurrence of a marker text a script set (Kly.addMarker).
    virtual void AddMarker(const char* text) { (void)text; }

    // What the interpreter times whole action buffers on: null unless a profiler client
    // is watching right now. Asked only while a watch is open (AnyWatch).
    virtual VCallStats* GetBufferCallStats() { return nullptr; }
    // While a client asks for instruction times: the per-byte tick totals of the buffer
    // keyed (keyHigh, keyLow), `length` entries, with the statistics locked until
    // ReleaseBufferTimes; null otherwise.
    virtual uint64_t* AcquireBufferTimes(uint32_t keyHigh, uint32_t keyLow, uint32_t length)
    {
        (void)keyHigh;
        (void)keyLow;
        (void)length;
        return nullptr;
    }
    virtual void ReleaseBufferTimes() {}
    // The raw ticks to add to the instruction that just ran (0 when it is not sampled).
    virtual uint64_t SampleInstructionTicks() { return 0; }

    // Whether any profiler may be watching a movie now. A sink answers statistics only
    // while its profiler holds a watch open (from BeginWatch to EndWatch, for example
    // while a client is connected), so the entry of every invocation of a movie nobody
    // profiles costs one load rather than a call into the sink.
    static bool AnyWatch() { return s_watches.load(std::memory_order_relaxed) != 0; }
    static void BeginWatch() { s_watches.fetch_add(1); }
    static void EndWatch() { s_watches.fetch_sub(1); }

private:
    static std::atomic<uint32_t> s_watches;
};

// The action buffer's profiler id: its own, or a fresh one from the sink when it has
// none yet (0 without a sink).
uint32_t VAS_ProfilerIdOf(VASActionData* data, VASProfilingSink* sink);

// Describes a byte-code function to the movie root's sink under its key, with `name`
// and the function's code length. Nothing happens without a root, a sink or a name,
// while the sink has registration off, or for a function whose body is no action
// buffer.
void VAS_RegisterScriptFunction(VASScriptRoot* root, const VASBytecodeFunction* function, const VASAtom& name);
