#pragma once

// Built-in classes in a playing movie: a movie written with the SWF writer plays in the
// headless host, and the tests call constructors and methods natively on the level-0
// clip's run context, as its scripts would.

#include <initializer_list>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASCallable.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/fakes/CapturingLog.h"

class NativeClassTest : public clipscript::MovieClipFixture
{
protected:
    VASRunContext& Ctx() { return *host.Root()->GetLevel0Sprite()->GetOwnRunContext(); }

    VASVariant Str(const char* text) { return VASVariant(Ctx().GetLookup().Intern(text)); }
    static VASVariant Num(double value) { return VASVariant(value); }
    static VASVariant Int(int32_t value) { return VASVariant(value); }
    // A clip value, as a script holds one.
    VASVariant ClipValue(const std::string& path)
    {
        VASVariant value;
        if (QvxSprite* clip = path.empty() ? host.Root()->GetLevel0Sprite() : Clip(path))
            value.SetCharacter(clip);
        return value;
    }

    // A member of _global (a declared class is built).
    VASVariant Global(const char* name)
    {
        VASVariant out;
        Ctx().GetMemberResolved(Ctx().GetRuntime()->GetGlobal(), Ctx().GetLookup().Intern(name), &out);
        return out;
    }
    VASVariant Member(const VASVariant& object, const char* name)
    {
        VASVariant out;
        VASScriptable* face = object.ToScriptable(Ctx());
        if (face)
            Ctx().GetMemberResolved(face, Ctx().GetLookup().Intern(name), &out);
        return out;
    }

    // new constructor(args), argument 0 first in the list.
    VASVariant New(const VASVariant& constructor, std::initializer_list<VASVariant> args = {})
    {
        const uint32_t pushed = Push(args);
        VASVariant out;
        Ctx().ConstructObject(constructor.ToClosure(Ctx()), pushed, -1, &out);
        Ctx().GetStack().Pop(pushed);
        return out;
    }
    // A plain call of a function value with `this` (null: none).
    VASVariant CallFunction(const VASVariant& function, VASScriptable* self, std::initializer_list<VASVariant> args)
    {
        const uint32_t pushed = Push(args);
        VASVariant result;
        VAS_InvokeClosure(Ctx(), function.ToClosure(Ctx()), self, pushed, &result);
        Ctx().GetStack().Pop(pushed);
        return result;
    }
    // object.method(args), the method found on the object or its prototypes.
    VASVariant Call(const VASVariant& object, const char* method, std::initializer_list<VASVariant> args = {})
    {
        const VASVariant function = Member(object, method);
        EXPECT_EQ(function.GetType(), kVASTypeFunction) << method;
        return CallFunction(function, object.ToScriptable(Ctx()), args);
    }

    std::string Text(const VASVariant& value) { return value.ToAtom(Ctx()).GetText(); }

    // Script errors logged since the last call.
    std::vector<std::string> TakeScriptErrors()
    {
        std::vector<std::string> out;
        for (; m_logRead < host.Log()->entries.size(); ++m_logRead)
            if (host.Log()->entries[m_logRead].type == kQvxLogScriptError)
                out.push_back(host.Log()->entries[m_logRead].text);
        return out;
    }

private:
    uint32_t Push(std::initializer_list<VASVariant> args)
    {
        uint32_t pushed = 0;
        for (auto it = args.end(); it != args.begin();)
            if (Ctx().GetStack().Push(*--it))
                ++pushed;
        return pushed;
    }

    size_t m_logRead = 0;
};
