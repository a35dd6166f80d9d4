#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"
#include "script/vm/VASScriptRoot.h"

class QvxCharacter;
class QvxMovieRoot;
class QvxScriptCharacter;
struct QvxInputEvent;

// The host's input method editor (state 27 of a movie root's states). A host with full
// IME support derives from it: the movie root hands it every IME message, the movie's
// focus changes, focus moves between characters and clicks on the composed field, and
// the script classes ask it for conversion modes and the like. The virtual operations
// are the host's; their defaults do nothing and answer "not handled". The plain ones are
// this system's and shared by every host handler: finishing a composition, the click and
// focus rules, and the candidate-list style.
class QvxImeHandler : public QvxState
{
public:
    static constexpr uint32_t kStateId = 27;
    // Where the candidate list movie tells its state; 2 means the list is shown.
    static constexpr const char* kCandidateStateVariable = "_global.qvx_ime_candidate_list_state";
    static constexpr int kCandidateListLevel = 9999;

    QvxImeHandler() : QvxState(kStateId) {}

    // --- The host's operations ----------------------------------------------------------
    // The movie gained or lost the input focus (IsMovieFocused tells which).
    virtual void OnMovieFocusChange(QvxMovieRoot* root) { (void)root; }
    // Whether the handler works for this movie.
    virtual bool IsAttachedTo(QvxMovieRoot* root)
    {
        (void)root;
        return false;
    }
    // The movie it works for goes away.
    virtual void OnMovieDestroyed() {}
    // Whether a click on the character at the target path leaves the composition going
    // (the IME's own windows: candidate list, language bar, status window).
    virtual bool IsImeWindowPath(const char* path)
    {
        (void)path;
        return false;
    }
    virtual bool IsLanguageBarPath(const char* path)
    {
        (void)path;
        return false;
    }
    virtual bool IsStatusWindowPath(const char* path)
    {
        (void)path;
        return false;
    }
    // An IME message of the host; the answer is HandleEvent's.
    virtual uint32_t HandleImeEvent(QvxMovieRoot* root, const QvxInputEvent& event)
    {
        (void)root;
        (void)event;
        return 0;
    }
    // Ends the current composition (its text stays as it is).
    virtual void EndComposition() {}
    // The style of the candidate list while it is shown.
    virtual void SetCandidateStyle(const VASImeCandidateStyle& style) { (void)style; }
    virtual void GetCandidateStyle(VASImeCandidateStyle* out) { (void)out; }
    // IME input on or off for the field that just took the focus.
    virtual void EnableIme(bool enable) { (void)enable; }
    // A script's IME command and the input language; false when not handled.
    virtual bool Command(const char* command, const char* value)
    {
        (void)command;
        (void)value;
        return false;
    }
    virtual bool GetInputLanguage(char* out, uint32_t size)
    {
        (void)out;
        (void)size;
        return false;
    }

    // System.IME's requests: the conversion mode's name (UTF-8, at most `size` bytes with
    // the NUL; false when the handler has none), setting it, whether IME input is on,
    // switching it and setting the composition string. The setters answer whether the
    // handler accepted.
    virtual bool GetConversionMode(char* out, uint32_t size)
    {
        (void)out;
        (void)size;
        return false;
    }
    virtual bool SetConversionMode(int32_t mode)
    {
        (void)mode;
        return false;
    }
    virtual bool IsEnabled() { return false; }
    virtual bool SetEnabled(bool enabled)
    {
        (void)enabled;
        return false;
    }
    virtual bool SetCompositionString(const char* text)
    {
        (void)text;
        return false;
    }

    // --- Shared operations ----------------------------------------------------------------
    // The movie the handler serves and the field being composed (counted); the host sets
    // them when a composition starts.
    void SetMovieRoot(QvxMovieRoot* root) { m_root = root; }
    QvxMovieRoot* GetMovieRoot() const { return m_root; }
    void SetComposingField(QvxScriptCharacter* field);
    QvxScriptCharacter* GetComposingField() const { return m_composing; }
    bool IsImeOff() const { return m_imeOff; }

    // Ends the composition and forgets the field.
    void FinalizeComposition();
    // A mouse press: a click on the field being composed finishes the composition.
    void OnMouseDown(QvxMovieRoot* root, uint32_t buttons, QvxCharacter* clicked);
    // Whether the field holds the focus of controller 0, is an edit text and takes IME
    // input.
    bool IsTextFieldFocused(QvxScriptCharacter* field);
    // Whether the candidate list movie (level 9999) says it is shown.
    bool IsCandidateListActive();
    // Keeps the style in the movie root and hands it to the shown candidate list; true
    // when the list took it.
    bool SetCandidateListStyle(const VASImeCandidateStyle& style);
    // The shown list's style, else the movie root's copy; false only without a root.
    bool GetCandidateListStyle(VASImeCandidateStyle* out);
    // A focus move from `oldFocus` to `newFocus` (either may be null) by a click on
    // `clicked` (may be null): answers the character that is to have the focus.
    QvxScriptCharacter* OnFocusChange(QvxMovieRoot* root, QvxScriptCharacter* oldFocus, QvxScriptCharacter* newFocus,
                                      QvxCharacter* clicked);

protected:
    ~QvxImeHandler() override;

private:
    QvxMovieRoot* m_root = nullptr;
    QvxScriptCharacter* m_composing = nullptr;
    bool m_imeOff = false;
};
