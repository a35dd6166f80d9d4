#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/math/VMatrix2D.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "tests/support/fakes/CapturingLog.h"

// A movie root for script tests: levels, a capturing log, a flag word, fixed timer and
// random values, and records of what scripts asked of it.
class FakeScriptRoot : public VASScriptRoot
{
public:
    FakeScriptRoot(VASRuntime* runtime, CapturingLog* log) : runtime(runtime), log(log) { runtime->SetRoot(this); }
    ~FakeScriptRoot() override { runtime->SetRoot(nullptr); }

    VMemoryHeap* GetHeap() override { return runtime->GetHeap(); }
    VASAtomTable* GetAtomTable() override { return runtime->GetAtomTable(); }
    VASCycleCollector* GetCycleCollector() override { return runtime->GetCollector(); }
    VASRuntime* GetRuntime() override { return runtime; }
    QvxLogState* GetLog() override { return log; }
    uint32_t GetFlags() const override { return flags; }
    void SetFlags(uint32_t bits) override { flags |= bits; }
    void ClearFlags(uint32_t bits) override { flags &= ~bits; }
    uint32_t& CallDepth() override { return callDepth; }
    VASScriptTarget* GetLevel(int level) override
    {
        return level >= 0 && size_t(level) < levels.size() ? levels[size_t(level)] : nullptr;
    }
    VASScriptTarget* ResolvePathRef(QvxCharacterPathRef* ref) override
    {
        if (ref->character)
            return ref->character;
        for (VASScriptTarget* target : characters)
            if (target && !ref->rootPath.IsEmpty() && target->GetTargetPath() == ref->MakeTargetPath())
                return target;
        return nullptr;
    }
    uint32_t GetTimerValue() override { return timer; }
    uint32_t RandomInt(uint32_t range) override
    {
        if (!range)
            return 0;
        // A movie root draws with VAS_GenerateRandom; tests that want a fixed value leave
        // drawRandom off.
        return drawRandom ? VAS_GenerateRandom(this) % range : randomValue % range;
    }
    void StopAllSounds() override { ++soundStops; }
    void FSCommand(VASScriptTarget*, const char* command, const char* argument) override
    {
        fsCommands.push_back(std::string(command) + "|" + argument);
    }
    void QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables) override
    {
        loads.push_back(std::string(url) + "|" + std::to_string(level) + "|" + std::to_string(method) +
                        (variables ? "|vars" : "") + (target ? std::string("|") + target->GetTargetPath().GetText() : ""));
    }
    void StartDrag(VASScriptTarget* character, bool lockCenter, const float* bounds) override
    {
        dragged = character;
        std::string record = std::string(character->GetTargetPath().GetText()) + (lockCenter ? "|lock" : "|free");
        for (int i = 0; bounds && i < 4; ++i)
            record += "|" + std::to_string(int(bounds[i]));
        drags.push_back(record);
    }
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
        return actionBudget && uint64_t(timeChecks) * kScriptTimeCheckActions >= actionBudget;
    }
    bool ImeCommand(const char* command, const char* value) override
    {
        if (!hasIme)
            return false;
        imeCommands.push_back(std::string(command) + "|" + value);
        return true;
    }
    bool GetImeInputLanguage(char* out, uint32_t size) override
    {
        if (!hasIme || size == 0)
            return false;
        std::strncpy(out, inputLanguage.c_str(), size - 1);
        out[size - 1] = 0;
        return true;
    }
    // The start-up seam: the factories the test chose, by built-in id.
    VASClassFactory GetClassFactory(uint32_t builtinId) override
    {
        ++factoryQueries;
        auto it = classFactories.find(builtinId);
        return it == classFactories.end() ? nullptr : it->second;
    }
    VASClosureRef MakeMovieClipClass(VASRuntime* forRuntime) override
    {
        ++movieClipClassesMade;
        return movieClipMaker ? movieClipMaker(forRuntime) : VASClosureRef();
    }
    void InitCharacterMemberTable(VASRuntime* forRuntime) override
    {
        ++memberTableFills;
        VASCharacterMemberTable* table = forRuntime->GetCharacterMemberTable();
        for (size_t i = 0; table && i < characterMembers.size(); ++i)
        {
            VASAtom name(forRuntime->GetAtomTable()->InternCStr(characterMembers[i].c_str()));
            table->Set(name, int32_t(i));
        }
    }

    VASRuntime* runtime;
    CapturingLog* log;
    uint32_t flags = 0;
    uint32_t callDepth = 0;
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
    std::vector<std::string> imeCommands;
    std::string inputLanguage = "en";
    // What the runtime's start-up asks for: factories by built-in id (missing ids have
    // none), the MovieClip class maker (none: the runtime's own stand-in) and the
    // character member names (member number = index), with counters of the calls.
    std::map<uint32_t, VASClassFactory> classFactories;
    VASClassFactory movieClipMaker = nullptr;
    std::vector<std::string> characterMembers;
    int factoryQueries = 0;
    int movieClipClassesMade = 0;
    int memberTableFills = 0;

    // The host's playback state and the profiler's sink, when a test installs them (not
    // owned), and whether RandomInt draws as a movie root does.
    QvxPlaybackState* GetPlaybackState() override { return playbackState; }
    VASProfilingSink* GetProfilingSink() override { return profilingSink; }
    EntryState GetEntryState() override { return {flags, profilingSink}; }
    QvxPlaybackState* playbackState = nullptr;
    VASProfilingSink* profilingSink = nullptr;
    bool drawRandom = false;
    // Each drag started: the target path, "lock" or "free", then the bounds in twips when
    // constrained.
    std::vector<std::string> drags;
};
