/*
 * Stands in for the movie root that a script runtime talks to. Constructing it installs it in the
 * runtime, and from then on script requests either read the public fields a test has set or are
 * written down in them for the test to check. Heap, atom table and collector are the runtime's
 * own, so objects made through this root live with that runtime.
 */
#pragma once

#include <string>
#include <vector>

#include "kernel/VMatrix2D.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "tests/support/CapturingLog.h"

// A movie root for script tests: levels, a capturing log, a flag word, fixed timer and
// random values, and records of what scripts asked of it.
class FakeScriptRoot : public VASScriptRoot
{
public:
    // The destructor calls back into the runtime to unset the root, so the runtime must outlive
    // this object.
    FakeScriptRoot(VASRuntime* runtime, CapturingLog* log) : runtime(runtime), log(log) { runtime->SetRoot(this); }
    ~FakeScriptRoot() override { runtime->SetRoot(nullptr); }

    VMemoryHeap* GetHeap() override { return runtime->GetHeap(); }
    VASAtomTable* GetAtomTable() override { return runtime->GetAtomTable(); }
    VASCycleCollector* GetCycleCollector() override { return runtime->GetCollector(); }
    VASRuntime* GetRuntime() override { return runtime; }
    QvxLogState* GetLog() override { return log; }
    uint32_t GetFlags() const override { return flags; }
    // Adds bits and keeps the others: with flags 0x1, SetFlags(0x4) leaves 0x5.
    void SetFlags(uint32_t bits) override { flags |= bits; }
    void ClearFlags(uint32_t bits) override { flags &= ~bits; }
    uint32_t& CallDepth() override { return callDepth; }
    VASScriptTarget* GetLevel(int level) override
    {
        // A negative level or one past the list gives null, as does a null entry.
        return level >= 0 && size_t(level) < levels.size() ? levels[size_t(level)] : nullptr;
    }
    VASScriptTarget* ResolvePathRef(QvxCharacterPathRef* ref) override
    {
        // A character already held by the reference wins over its path. Otherwise the first entry
        // with an equal target path is taken; null entries are passed over, and an empty path
        // matches nothing.
        if (ref->character)
            return ref->character;
        for (VASScriptTarget* target : characters)
            if (target && !ref->targetPath.IsEmpty() && target->GetTargetPath() == ref->targetPath)
                return target;
        return nullptr;
    }
    uint32_t GetTimerValue() override { return timer; }
    // With randomValue 7, a range of 10 gives 7 and a range of 5 gives 2. The zero test avoids a
    // division by zero.
    uint32_t RandomInt(uint32_t range) override { return range ? randomValue % range : 0; }
    void StopAllSounds() override { ++soundStops; }
    void FSCommand(VASScriptTarget*, const char* command, const char* argument) override
    {
        fsCommands.push_back(std::string(command) + "|" + argument);
    }
    void QueueLoad(VASScriptTarget*, int level, const char* url, int method, bool variables) override
    {
        // A variables load of "a.txt" into level 0 with method 1 is recorded as "a.txt|0|1|vars".
        loads.push_back(std::string(url) + "|" + std::to_string(level) + "|" + std::to_string(method) +
                        (variables ? "|vars" : ""));
    }
    void StartDrag(VASScriptTarget* character, bool, const float*) override { dragged = character; }
    void StopDrag() override { dragged = nullptr; }
    uint32_t GetMouseButtons() override { return mouseButtons; }
    void GetViewTransform(VMatrix2D* out) override { *out = viewTransform; }
    void AbortScripts() override
    {
        ++aborts;
        StopScripts();
    }
    // The projection: world = (x + 1, y * 2, 5) when one is set.
    bool ScreenToWorld(float x, float y, float world[3]) override
    {
        // Recorded before the projection test, so refused calls are listed too; those leave world
        // untouched. With a projection, (3, 4) becomes (4, 8, 5).
        projected.push_back({x, y});
        if (!hasProjection)
            return false;
        world[0] = x + 1;
        world[1] = y * 2;
        world[2] = 5;
        return true;
    }
    bool GetImeCandidateStyle(VASImeCandidateStyle* out) override
    {
        if (!hasIme)
            return false;
        *out = imeStyle;
        return true;
    }
    bool SetImeCandidateStyle(const VASImeCandidateStyle& style) override
    {
        if (!hasIme)
            return false;
        imeStyle = style;
        return true;
    }
    // Script time is an action count here: spent once the checks made cover the budget.
    bool IsScriptTimeSpent() override
    {
        ++timeChecks;
        // A budget of 0 never runs out. The product is taken in 64 bits so that a large count does
        // not wrap. timeChecks is not reset here, so a test that measures a second run must clear
        // it itself.
        return actionBudget && uint64_t(timeChecks) * kScriptTimeCheckActions >= actionBudget;
    }

    VASRuntime* runtime;
    CapturingLog* log;
    uint32_t flags = 0;
    uint32_t callDepth = 0;
    // Indexed by level number. The pointers are not owned: nothing here releases them.
    std::vector<VASScriptTarget*> levels;
    // Every character a path can find again.
    std::vector<VASScriptTarget*> characters;
    uint32_t timer = 1234;
    uint32_t randomValue = 7;
    int soundStops = 0;
    std::vector<std::string> fsCommands;
    std::vector<std::string> loads;
    VASScriptTarget* dragged = nullptr;
    uint32_t mouseButtons = 0;
    VMatrix2D viewTransform;
    int aborts = 0;
    bool hasProjection = false;
    std::vector<std::pair<float, float>> projected;
    bool hasIme = false;  // an IME support state
    VASImeCandidateStyle imeStyle;
    uint64_t actionBudget = 0;  // actions a script run may take; 0: no limit
    uint32_t timeChecks = 0;
};
