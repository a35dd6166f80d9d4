#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/VPlatformIme.h"
#include "player/QvxEditTextField.h"
#include "player/input/QvxImeHandler.h"
#include "player/input/QvxInputListeners.h"
#include "script/vm/VASClassServices.h"
#include "tests/support/fakes/TestScriptCharacter.h"

// Doubles for the movie root's input, focus and IME paths: they record what the root
// asks of the classes and services that live above the player (Mouse listeners,
// Selection's focus queue and broadcast), of a host IME handler, of a text field's edit
// operations and of the platform's IME services.

// A character that records every button event the tracking or the key handling fires:
// the code, the mouse-over count it carried, the controller and the button byte.
class TrackedCharacter : public TestScriptCharacter
{
public:
    struct Fired
    {
        uint32_t code;
        uint8_t mouseOver;
        uint8_t controller;
        uint8_t button;
        bool operator==(const Fired& o) const
        {
            return code == o.code && mouseOver == o.mouseOver && controller == o.controller && button == o.button;
        }
    };
    static TrackedCharacter* Create(QvxMovieRoot* root, QvxCharacter* parent, const VRectF& bounds);
    bool FireEvent(const VASEventId& event) override;
    std::vector<Fired> fired;

protected:
    ~TrackedCharacter() override = default;

    using TestScriptCharacter::TestScriptCharacter;
};

// The Mouse class's dispatcher: one line per call ("down 0 1 target").
class RecordingMouseListener : public QvxMouseListener
{
public:
    void OnMouseMove(VASRunContext& ctx, uint32_t mouse) override;
    void OnMouseDown(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) override;
    void OnMouseUp(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) override;
    void OnMouseWheel(VASRunContext& ctx, uint32_t mouse, int delta, QvxCharacter* target) override;
    bool IsEmpty() override { return empty; }
    bool empty = false;
    std::vector<std::string> calls;
};

// Selection's focus queue and broadcast through the class services: installed for the
// double's life (the previous services come back after), each call recorded. With
// `apply` the queued change is made at once through the root, as Selection would when
// the queue runs.
class RecordingFocusServices
{
public:
    struct Call
    {
        std::string kind;  // "queue" or "broadcast"
        VASScriptTarget* first;
        VASScriptTarget* second;
        uint32_t controller;
        uint32_t reason;
    };
    explicit RecordingFocusServices(QvxMovieRoot* root);
    ~RecordingFocusServices();
    RecordingFocusServices(const RecordingFocusServices&) = delete;
    RecordingFocusServices& operator=(const RecordingFocusServices&) = delete;

    std::vector<Call> calls;

private:
    VASClassServices m_saved;
};

// A text field's edit operations, recorded as lines ("start", "commit AB", ...).
class FakeEditText : public QvxEditTextField
{
public:
    int32_t GetCaretIndex() override { return caret; }
    int32_t GetSelectionBegin() override { return selectionBegin; }
    int32_t GetSelectionEnd() override { return selectionEnd; }
    void SetOverwriteMode(bool on) override;
    void SetBlockCaret(bool on) override;
    void ReplaceTextFromInput(const uint16_t* text, int32_t length, int32_t begin, int32_t end) override;
    bool IsIMEEnabled() override { return imeEnabled; }
    void StartComposition() override;
    void ClearComposition() override;
    void EndComposition() override;
    void CommitComposition(const uint16_t* text, int32_t count) override;
    void SetCompositionString(const uint16_t* text, int32_t count) override;
    void SetCompositionPosition(int32_t position) override;
    int32_t GetCompositionPosition() override { return -1; }
    int32_t GetCompositionLength() override { return 0; }
    void SetCompositionCursor(int32_t offset) override;
    void AddCompositionClause(int32_t start, int32_t length, int32_t styleIndex) override;
    void GetCharRect(int32_t position, VRectF* rect, float* hscroll, float* firstLine) override;
    uint32_t GetSelectionTextColor() override { return 0xFFFFFFFFu; }
    uint32_t GetSelectionBackgroundColor() override { return 0xFF000000u; }

    int32_t caret = 3;
    int32_t selectionBegin = 1;
    int32_t selectionEnd = 2;
    bool imeEnabled = true;
    std::vector<std::string> calls;
};

// A text field character: character type 4 with the fake's edit operations.
class FakeTextFieldCharacter : public TestScriptCharacter
{
public:
    static FakeTextFieldCharacter* Create(QvxMovieRoot* root, QvxCharacter* parent, const VRectF& bounds);
    uint32_t GetCharacterType() const override { return kQvxCharacterEditText; }
    QvxEditTextField* AsEditTextField() override { return &edit; }
    bool OnCharEvent(uint32_t charCode, uint32_t controller) override;
    bool ReleasesFocusOnClick() override { return true; }
    FakeEditText edit;
    std::vector<uint32_t> chars;

protected:
    ~FakeTextFieldCharacter() override = default;

    using TestScriptCharacter::TestScriptCharacter;
};

// A host IME handler: records the calls of the host slots and answers as configured.
class FakeImeHandler : public QvxImeHandler
{
public:
    void OnMovieFocusChange(QvxMovieRoot* root) override;
    bool IsAttachedTo(QvxMovieRoot* root) override { return attached && root == GetMovieRoot(); }
    void OnMovieDestroyed() override { calls.push_back("destroyed"); }
    bool IsImeWindowPath(const char* path) override;
    uint32_t HandleImeEvent(QvxMovieRoot* root, const QvxInputEvent& event) override;
    void EndComposition() override { calls.push_back("end"); }
    void EnableIme(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
    bool GetConversionMode(char* out, uint32_t size) override;
    bool SetConversionMode(int32_t mode) override;
    bool IsEnabled() override { return enabled; }
    bool SetEnabled(bool on) override;
    bool SetCompositionString(const char* text) override;

    bool attached = true;
    uint32_t answer = 7;
    bool enabled = true;
    std::string conversionMode = "KOREAN";
    std::string imeWindowPath;
    std::vector<std::string> calls;

protected:
    ~FakeImeHandler() override = default;
};

// A scripted platform IME installed for the double's life: a keyboard layout, a canned
// result string, reads that fail on demand, and a count of each call.
class ScriptedPlatformIme
{
public:
    ScriptedPlatformIme();
    ~ScriptedPlatformIme();
    ScriptedPlatformIme(const ScriptedPlatformIme&) = delete;
    ScriptedPlatformIme& operator=(const ScriptedPlatformIme&) = delete;

    bool loads = true;
    uint32_t loadError = 0;
    uint32_t language = VPlatformIme::kLanguageKorean;
    std::vector<uint16_t> result;
    int32_t failRead = 0;  // non-zero: every read of the string answers this
    int contexts = 0;      // got minus released
    int reads = 0;
    uint32_t largestRead = 0;  // the largest byte count a read was allowed
};
