#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/text/VStringBuilder.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/values/VASAtom.h"

class VASVariant;

// The limits a native keeps to while it works for a script: the script time and the size
// limit of a text.

// The script time limit inside one native loop (a join, an escape, an encoding, a sort):
// the loop adds the units of work it does (elements, bytes) and the count goes to the
// movie root in chunks, on the same count as actions, so the checks cost nothing
// measurable. Once Add answers true the native gives up at once, with the partial or
// undefined result its kind gives; scripts then stay stopped for the rest of the run,
// and the time limit's message is logged once, by whichever check found the time spent.
class VASNativeWork
{
public:
    // Units gathered before the root counts them.
    static constexpr uint32_t kChunk = 4096;
    // Bytes of text copied or compared that count as one unit (about one action's time).
    static constexpr uint64_t kBytesPerUnit = 64;

    explicit VASNativeWork(VASRunContext& ctx) : m_root(ctx.GetMovieRoot()) {}

    // True when the native must stop now.
    bool Add(uint64_t units)
    {
        if (units < kChunk - m_pending)
        {
            m_pending += uint32_t(units);
            return false;
        }
        return Count(units);
    }
    // True when scripts are stopped: a conversion the loop ran (a toString, a getter)
    // may have stopped them without the loop's count.
    bool IsStopped() const { return m_root && m_root->AreScriptsStopped(); }

private:
    bool Count(uint64_t units);

    VASScriptRoot* m_root;
    uint32_t m_pending = 0;
};

// A script operation whose text would pass the size limit of a string (the atom table's
// limit): logs "Error: String longer than 2147483647 bytes; scripts stopped.\n" (with the
// table's limit) as a script error and stops the movie's scripts. The operation then
// gives undefined.
void VAS_RefuseLongText(VASRunContext& ctx);

// The concatenation of two texts as the value `out`; a text past the size limit is
// refused as above and `out` becomes undefined.
void VAS_ConcatTexts(VASRunContext& ctx, const char* a, size_t lengthA, const char* b, size_t lengthB,
                     VASVariant* out);

// A text a native builds for a script: a builder that stops at the atom table's limit,
// with its buffer in the movie's own heap, so that the movie's memory ceiling covers it
// as it covers the text once made: a buffer that would grow past the ceiling is refused
// (the movie's scripts stop, and the log says so) and the builder fails, freeing what it
// held when it goes.
class VASTextBuilder : public VStringBuilder
{
public:
    explicit VASTextBuilder(VASRunContext& ctx);

    // The text as an atom; false (nothing interned) when the builder failed, after
    // refusing a text past the size limit as above.
    bool Finish(VASAtom* out);

private:
    VASRunContext& m_ctx;
};

// One join or encoding among those nested inside each other (see VASRuntime::JoinCut):
// counts the nesting, and the outermost clears the cut a tripped guard left for them all.
// A join or encoding that converts values to text holds one and ends as soon as IsCut.
class VASJoinScope
{
public:
    explicit VASJoinScope(VASRuntime* runtime) : m_runtime(runtime) { ++m_runtime->JoinDepth(); }
    ~VASJoinScope()
    {
        if (--m_runtime->JoinDepth() == 0)
            m_runtime->JoinCut() = false;
    }
    VASJoinScope(const VASJoinScope&) = delete;
    VASJoinScope& operator=(const VASJoinScope&) = delete;
    bool IsCut() const { return m_runtime->JoinCut(); }

private:
    VASRuntime* m_runtime;
};
