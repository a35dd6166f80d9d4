#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// The ids under which states are kept in a state set.
enum QvxStateId : uint32_t
{
    kQvxStateRenderer = 1,
    kQvxStateLog = 4,
    kQvxStateImageLoader = 5,
    kQvxStateUserEventHandler = 7,
    kQvxStateFSCommandHandler = 8,
    kQvxStateExternalInterface = 9,
    kQvxStateFileOpener = 10,
    kQvxStateUrlBuilder = 11,
    kQvxStateImageMaker = 12,
    kQvxStateParseOptions = 13,
    kQvxStateTagObserver = 14,
    kQvxStateImportVisitor = 15,
    kQvxStateTessellationCache = 16,
    kQvxStateFontPackParams = 17,
    kQvxStateFontCache = 18,
    kQvxStateFontLib = 19,
    kQvxStateGradientParams = 22,
    kQvxStateTaskManager = 23,
    kQvxStateClipboard = 24,
    kQvxStateEditKeyBindings = 25,
    kQvxStatePreTessellation = 26,
    kQvxStateJpegSystem = 29,
    kQvxStateZlib = 30,
    kQvxStateCompactFontParams = 31,
    kQvxStateImagePacking = 32,
    kQvxStatePNG = 33,
    kQvxStateSoundSupport = 34,
    kQvxStateVideoSupport = 35,
    kQvxStatePlaybackRecording = 36,
    kQvxStateSharedObjectStorage = 37,
};

// The base of every state: a shared service or configuration object that state sets keep
// under its id. A new state has one reference.
class QvxState : public VRefCounted
{
public:
    explicit QvxState(uint32_t stateId) : m_stateId(stateId) {}

    uint32_t GetStateId() const { return m_stateId; }

protected:
    ~QvxState() override = default;

private:
    uint32_t m_stateId;
};
