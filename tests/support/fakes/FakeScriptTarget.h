/*
 * Stands in for a clip so that script code can look up members, walk target paths and drive a
 * timeline against state that a test sets in public fields. Construction enters the target in its
 * root's character list, and unloading or destruction empties that entry, so the root has to
 * outlive the target. Member calls go to one inner script object, while path steps are answered
 * from the parent, root and child links. The path reference handed out by GetPathRef can outlast
 * the target, which is why unloading cuts its pointer back to the character.
 */
#pragma once

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"

// A script character for tests: its members live in a plain object, its timeline is a
// frame count with labels, and timeline calls are recorded. The test owns it; counts are
// kept only to be checked.
class FakeScriptTarget : public VASScriptTarget
{
public:
    // The SWF version matters from the start: it goes into the lookup context that creates the
    // member object and interns the path, and later decides how GetPathStep compares names.
    FakeScriptTarget(FakeScriptRoot* root, const char* path, int objectType = kVASObjectSprite, uint8_t version = 7)
        : root(root), objectType(objectType), version(version)
    {
        VASLookupContext lookup{root->runtime, version};
        m_members = VASScriptObject::Create(lookup, nullptr);
        m_path = lookup.Intern(path);
        root->characters.push_back(this);
    }
    ~FakeScriptTarget() override
    {
        // Unloading comes first: whoever still holds the path reference then finds a null
        // character instead of a pointer to a destroyed target.
        Unload();
        if (m_ref)
            m_ref->Release();
        m_members->ReleaseChecked();
    }

    // Leaves the display list: values that refer to it by path find it no more.
    void Unload()
    {
        if (m_ref)
            m_ref->character = nullptr;
        flags |= kFlagUnloaded;
        // The entry is set to null rather than erased, so the other characters keep their indexes;
        // code that walks the list has to skip nulls.
        for (auto& c : root->characters)
            if (c == this)
                c = nullptr;
    }

    void AddRef() override { ++count; }
    // Reaching zero deletes nothing, because the test owns the object; a test compares `count`
    // with its starting value of 1 to find a reference kept or dropped once too often.
    void Release() override { --count; }

    int GetObjectType() const override { return objectType; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        return m_members->SetMember(ctx, name, value, attributes);
    }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override
    {
        return m_members->GetMember(ctx, name, out);
    }
    bool FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override
    {
        return m_members->FindMember(lookup, name, out);
    }
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override
    {
        return m_members->DeleteMember(lookup, name);
    }
    bool SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes) override
    {
        return m_members->SetMemberFlags(lookup, name, attributes);
    }
    void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                      VASScriptable* owner) override
    {
        // With no owner given, the visitor is told that the members belong to this target, not to
        // the inner object that stores them.
        m_members->VisitMembers(lookup, visitor, flags, owner ? owner : this);
    }
    bool HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes) override
    {
        return m_members->HasMember(lookup, name, searchPrototypes);
    }
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override
    {
        return m_members->SetMemberRaw(lookup, name, value, attributes);
    }
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override
    {
        return m_members->GetMemberRaw(lookup, name, out);
    }

    QvxCharacterPathRef* GetPathRef() override
    {
        // Made on first use and then kept, so each caller gets the same object. The target's own
        // reference to it is dropped in the destructor.
        if (!m_ref)
        {
            m_ref = new QvxCharacterPathRef();
            // A reference first asked for after Unload starts out with no character, just as one
            // made earlier has been cut by then.
            m_ref->character = (flags & kFlagUnloaded) ? nullptr : this;
            m_ref->rootPath = m_path;
        }
        return m_ref;
    }
    VASAtom GetName() override { return m_path; }
    VASAtom GetTargetPath() override { return m_path; }
    uint8_t GetSwfVersion() override { return version; }
    uint32_t GetCharacterFlags() override { return flags; }
    int GetDepth() override { return depth; }
    VASScriptTarget* GetParent() override { return parent; }
    // Climbs the parent links until a target has none; a target without a parent is its own root
    // movie.
    VASScriptTarget* GetRootMovie() override { return parent ? parent->GetRootMovie() : this; }
    VASScriptRoot* GetScriptRoot() override { return root; }
    QvxLogState* GetLog() override { return root->log; }
    VASRunContext* FindParentEnvironment() override { return environment; }
    // The path steps of a clip: ".", "this", "..", "_parent", "_root", "_levelN" and the
    // named children; names compare as the clip's SWF version does.
    VASScriptTarget* GetPathStep(const VASAtom& step) override
    {
        // From version 7 on names must match exactly; up to version 6 "_ROOT" and "_root" are the
        // same step.
        bool exact = version > 6;
        // Compares at most `n` characters and stops early at a shared terminator. With size_t(-1)
        // it therefore compares whole strings, and with a smaller `n` just a prefix.
        auto same = [exact](const char* a, const char* b, size_t n) {
            for (size_t i = 0; i < n; ++i)
            {
                // The cast to uint8_t keeps bytes above 127 from reaching tolower as negative
                // values, for which its behaviour is undefined.
                char x = exact ? a[i] : char(tolower(uint8_t(a[i])));
                char y = exact ? b[i] : char(tolower(uint8_t(b[i])));
                if (x != y)
                    return false;
                if (!x)
                    return true;
            }
            return true;
        };
        auto is = [&](const char* name) { return same(step.GetText(), name, size_t(-1)); };
        // The reserved steps are tried before the children, so a child named "_root" or "this"
        // cannot be reached by that name.
        if (is(".") || is("this"))
            return this;
        if (is("..") || is("_parent"))
            return parent;
        if (is("_root"))
            return GetRootMovie();
        const char* text = step.GetText();
        // Reading text[6] is within bounds because the six-character prefix has matched first; a
        // shorter text such as "_lev" already fails at its terminator. A text such as "_levels"
        // has no digit there and goes on to the children.
        if (same(text, "_level", 6) && text[6] >= '0' &&
            text[6] <= '9')
        {
            char* end = nullptr;
            long level = strtol(text + 6, &end, 10);
            // The digits must run to the end of the text: "_level12" asks the root for level 12,
            // while "_level1a" gives null without trying the children.
            return *end ? nullptr : root->GetLevel(int(level));
        }
        // Children are tried in the order they were added, so the first of two with equal names
        // wins.
        for (FakeScriptTarget* child : children)
            if (is(child->m_name.c_str()))
                return child;
        return nullptr;
    }
    // Makes `child` a named child of this clip.
    void AddChild(FakeScriptTarget* child, const char* name)
    {
        // Links both ways but takes no reference, so the test keeps both clips alive while the
        // links are in use. The name is used for path steps; GetName still returns the path given
        // at construction.
        child->parent = this;
        child->m_name = name;
        children.push_back(child);
    }

    uint32_t GetFrameCount() override { return frameCount; }
    uint32_t GetLoadedFrameCount() override { return loadedFrames < 0 ? frameCount : uint32_t(loadedFrames); }
    uint32_t GetCurrentFrame() override { return currentFrame; }
    void GotoFrame(uint32_t frame) override
    {
        // The frame is stored as given, without a check against `frameCount`, and the play state
        // stays as it was.
        currentFrame = frame;
        calls.push_back("goto " + std::to_string(frame));
    }
    void SetPlayState(bool playing) override
    {
        this->playing = playing;
        calls.push_back(playing ? "play" : "stop");
    }
    bool IsPlaying() override { return playing; }
    // A label, or a frame number as text (1-based, leading blanks and a sign allowed).
    bool FindFrame(const char* text, uint32_t* frame) override
    {
        // Labels go first, so a frame labelled "5" is found before the fifth frame.
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i] == text)
            {
                *frame = uint32_t(i);
                return true;
            }
        const char* p = text;
        while (*p == ' ' || *p == '\t')
            ++p;
        char* end = nullptr;
        long number = strtol(p, &end, 10);
        // Fails when there are no digits, when text follows them, or when the number is below 1,
        // and then leaves `*frame` as it was. " +3" gives frame index 2 and "3x" fails. The frame
        // count is not consulted, so "12" gives 11 even in a clip of one frame.
        if (end == p || *end || number < 1)
            return false;
        *frame = uint32_t(number - 1);
        return true;
    }
    void CallFrame(uint32_t frame) override { calls.push_back("call " + std::to_string(frame)); }
    // Records the level alone; the block is neither run nor kept.
    void QueueActionBlock(VASActionBlock*, int level) override { calls.push_back("queue " + std::to_string(level)); }

    FakeScriptRoot* root;
    int objectType;
    uint8_t version;
    uint32_t flags = 0;
    int depth = 0;
    int count = 1;
    VASScriptTarget* parent = nullptr;
    uint32_t frameCount = 1;
    int loadedFrames = -1;  // -1: every frame is loaded
    std::vector<FakeScriptTarget*> children;
    uint32_t currentFrame = 0;
    bool playing = true;
    std::vector<std::string> labels;  // the label of each frame, "" for none
    std::vector<std::string> calls;
    VASRunContext* environment = nullptr;  // the run context the clip's functions run on

    // Properties by SWF number: numbers 0 to 21 hold values (all undefined at first), others
    // are outside the table; every write and clone or removal is recorded in `calls`.
    bool GetPropertyByNumber(VASRunContext&, int number, VASVariant* out) override
    {
        // A number outside the table returns false and leaves `*out` untouched.
        if (number < 0 || number >= kPropertyCount)
            return false;
        *out = properties[number];
        return true;
    }
    bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value) override
    {
        // A refused write returns before anything is stored or recorded, so `calls` lists just the
        // writes that took effect.
        if (number < 0 || number >= kPropertyCount)
            return false;
        properties[number] = value;
        calls.push_back("setprop " + std::to_string(number) + "=" + value.ToDebugAtom(ctx).GetText());
        return true;
    }
    VASScriptTarget* Clone(const VASAtom& name, int cloneDepth) override
    {
        calls.push_back(std::string("clone ") + name.GetText() + " " + std::to_string(cloneDepth));
        // No copy is made: the caller gets null, and a test checks the request through `calls`.
        return nullptr;
    }
    void Remove() override { calls.push_back("remove"); }
    int GetCharacterId() override { return characterId; }
    static constexpr int kPropertyCount = 22;
    VASVariant properties[kPropertyCount];
    int characterId = 0;

private:
    VASScriptObject* m_members;
    VASAtom m_path;
    std::string m_name;
    QvxCharacterPathRef* m_ref = nullptr;
};
