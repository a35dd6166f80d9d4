#pragma once

// A movie played in the headless host whose level-0 scripts' world the test drives from
// C++: classes are reached by their global paths, objects made with `new`, methods
// called with arguments, and events heard through recording native handlers. Files a
// test writes beside the movie (Write) can be loaded by it.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ScriptCall.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

// What the recording handlers heard, in order: "event(arg,arg)" with each argument's
// text ("_level0.clip" for a clip, "null" for null).
inline std::vector<std::string>& HeardEvents()
{
    static std::vector<std::string> events;
    return events;
}

template <int N>
void RecordingHandler(const VASCallInfo& info);

class MovieClassTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        HeardEvents().clear();
    }
    void TearDown() override
    {
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        HeardEvents().clear();
        KernelTest::TearDown();
    }

    // A movie of `version` whose one frame stops; with a clip named `clip` at depth 1
    // when asked.
    bool OpenStill(uint8_t version = 8, bool withClip = false) { return OpenScript(ActionAssembler(), version, withClip); }

    // The same, its frame running `script` before it stops: what the script traced is
    // host.FirstStep().traces.
    bool OpenScript(const ActionAssembler& script, uint8_t version = 8, bool withClip = false)
    {
        SwfMovie movie;
        movie.version = version;
        if (withClip)
        {
            SwfTags nested;
            nested.ShowFrame();
            movie.tags.AddSprite(1, 1, nested);
            movie.tags.PlaceNamed(1, 1, "clip");
        }
        ActionAssembler code = script;
        code.Action(0x07);  // Stop
        code.End();
        movie.tags.Add(12, code.Bytes());
        movie.tags.ShowFrame();
        movie.tags.End();
        if (!movie.WriteFile(dir / "test.swf"))
            return false;
        if (!host.Open(dir.Path(), "test.swf"))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    void Write(const std::string& name, const std::string& bytes) { dir.WriteFile(name, bytes); }

    QvxMovieRoot* Root() { return host.Root(); }
    VASRunContext& Ctx() { return *Root()->GetLevel0Sprite()->GetOwnRunContext(); }

    VASVariant Str(const std::string& text)
    {
        return VASVariant(VASAtom(Ctx().GetRuntime()->GetAtomTable()->Intern(text.data(), text.size())));
    }
    static VASVariant Num(double value) { return VASVariant(value); }
    std::string Text(const VASVariant& value)
    {
        const VASAtom atom = value.ToAtom(Ctx());
        return std::string(atom.GetText(), atom.GetSize());
    }

    VASVariant Get(const VASVariant& object, const std::string& name)
    {
        VASVariant out;
        VASScriptable* scriptable = object.ToScriptable(Ctx());
        if (scriptable)
            scriptable->GetMember(Ctx(), Str(name).GetAtom(), &out);
        return out;
    }
    void Set(const VASVariant& object, const std::string& name, const VASVariant& value)
    {
        if (VASScriptable* scriptable = object.ToScriptable(Ctx()))
            scriptable->SetMember(Ctx(), Str(name).GetAtom(), value, 0);
    }
    // A dotted path from _global ("flash.external.ExternalInterface"), or a clip's path
    // when it starts with "_level".
    VASVariant Path(const std::string& dotted)
    {
        if (dotted.rfind("_level", 0) == 0)
        {
            VASVariant clip;
            if (VASScriptTarget* target = Ctx().FindTarget(Str(dotted).GetAtom(), 0))
                clip.SetCharacter(target);
            return clip;
        }
        VASVariant value;
        value.SetObject(Ctx().GetRuntime()->GetGlobal());
        size_t start = 0;
        while (start <= dotted.size())
        {
            size_t dot = dotted.find('.', start);
            if (dot == std::string::npos)
                dot = dotted.size();
            value = Get(value, dotted.substr(start, dot - start));
            start = dot + 1;
        }
        return value;
    }

    VASVariant CallClosure(const VASClosureRef& closure, VASScriptable* self, std::initializer_list<VASVariant> args)
    {
        return CallWithArguments(Ctx(), closure, self, args);
    }
    VASVariant Call(const VASVariant& self, const std::string& method, std::initializer_list<VASVariant> args = {})
    {
        const VASVariant member = Get(self, method);
        EXPECT_EQ(member.GetType(), kVASTypeFunction) << method;
        return CallClosure(member.ToClosure(Ctx()), self.ToScriptable(Ctx()), args);
    }
    // `new` as the machine runs it: CreateNewObject, then the constructor.
    VASVariant New(const std::string& classPath, std::initializer_list<VASVariant> args = {})
    {
        const VASClosureRef closure = Path(classPath).ToClosure(Ctx());
        VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
        if (!function)
            return VASVariant();
        VASScriptObject* object = function->CreateNewObject(Ctx());
        if (!object)
            return VASVariant();
        CallClosure(closure, object, args);
        VASVariant value;
        value.SetObject(object);
        object->ReleaseChecked();
        return value;
    }

    // A native function value that records "name(args)" when called.
    template <int N>
    VASVariant Handler()
    {
        VASVariant value;
        value.InitNativeFunction(Ctx().GetLookup(), RecordingHandler<N>);
        return value;
    }

    size_t LogCount(const std::string& text)
    {
        size_t n = 0;
        for (const CapturingLog::Entry& e : host.Log()->entries)
            if (e.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    TempDir dir;
    HeadlessHost host;
};

// Handler N records the event name kHandlerNames[N].
inline const char* const kHandlerNames[] = {"onData", "onLoad", "onLoadStart", "onLoadProgress", "onLoadComplete",
                                            "onLoadInit", "onLoadError", "handler"};

template <int N>
void RecordingHandler(const VASCallInfo& info)
{
    std::string text = std::string(kHandlerNames[N]) + "(";
    for (uint32_t i = 0; i < info.argCount; ++i)
    {
        if (i)
            text += ",";
        const VASAtom atom = info.Arg(i).ToAtom(info.ctx);
        text.append(atom.GetText(), atom.GetSize());
    }
    HeardEvents().push_back(text + ")");
}
