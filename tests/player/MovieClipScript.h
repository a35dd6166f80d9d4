#pragma once

// Byte code for the MovieClip method tests: method calls on a path, traces of their
// results, array and object literals; and a fixture that plays a movie written with the
// SWF writer in the headless host and finds its clips by path.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace clipscript
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// A value pushed by the code: an item, an array or an object literal of items.
struct Value
{
    enum Kind
    {
        kItem,
        kArray,
        kObject,
        kPath,
    };
    Kind kind = kItem;
    Item item = Item::Undefined();
    std::vector<Item> elements;                          // kArray
    std::vector<std::pair<std::string, Item>> members;   // kObject
    std::string path;                                    // kPath

    Value(const Item& i) : item(i) {}
    static Value Array(const std::vector<Item>& e)
    {
        Value v(Item::Undefined());
        v.kind = kArray;
        v.elements = e;
        return v;
    }
    static Value Object(const std::vector<std::pair<std::string, Item>>& m)
    {
        Value v(Item::Undefined());
        v.kind = kObject;
        v.members = m;
        return v;
    }
    // The value of a variable or path ("_root.a").
    static Value Path(const std::string& p)
    {
        Value v(Item::Undefined());
        v.kind = kPath;
        v.path = p;
        return v;
    }
};

inline void PushValue(ActionAssembler& a, const Value& v)
{
    switch (v.kind)
    {
    case Value::kItem:
        a.Push({v.item});
        break;
    case Value::kArray:
    {
        std::vector<Item> items(v.elements.rbegin(), v.elements.rend());
        items.push_back(Item::Int(int32_t(v.elements.size())));
        a.Push(items);
        a.Action(0x42); // InitArray
        break;
    }
    case Value::kObject:
        for (const auto& m : v.members)
            a.Push({Item::String(m.first), m.second});
        a.Push({Item::Int(int32_t(v.members.size()))});
        a.Action(0x43); // InitObject
        break;
    case Value::kPath:
    {
        // As compiled code reads "a.b.c": the variable, then member by member.
        size_t start = 0;
        size_t dot = v.path.find('.');
        a.Push({Item::String(v.path.substr(0, dot))});
        a.GetVariable();
        while (dot != std::string::npos)
        {
            start = dot + 1;
            dot = v.path.find('.', start);
            a.Push({Item::String(v.path.substr(start, dot == std::string::npos ? dot : dot - start))});
            a.GetMember();
        }
        break;
    }
    }
}

// target.method(args...), its result left on the stack.
inline void Call(ActionAssembler& a, const std::string& target, const std::string& method,
                 const std::vector<Value>& args)
{
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        PushValue(a, *it);
    a.Push({Item::Int(int32_t(args.size()))});
    PushValue(a, Value::Path(target));
    a.Push({Item::String(method)});
    a.CallMethod();
}

// The call for its effect only.
inline void Do(ActionAssembler& a, const std::string& target, const std::string& method,
               const std::vector<Value>& args)
{
    Call(a, target, method, args);
    a.Pop();
}

// trace(target.method(args...)).
inline void TraceCall(ActionAssembler& a, const std::string& target, const std::string& method,
                      const std::vector<Value>& args)
{
    Call(a, target, method, args);
    a.Trace();
}

inline void TracePath(ActionAssembler& a, const std::string& path)
{
    PushValue(a, Value::Path(path));
    a.Trace();
}

inline void TraceText(ActionAssembler& a, const std::string& text)
{
    a.Push({Item::String(text)});
    a.Trace();
}

// path = value (a variable or "clip.member").
inline void Assign(ActionAssembler& a, const std::string& path, const Value& value)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
    {
        a.Push({Item::String(path)});
        PushValue(a, value);
        a.SetVariable();
        return;
    }
    PushValue(a, Value::Path(path.substr(0, dot)));
    a.Push({Item::String(path.substr(dot + 1))});
    PushValue(a, value);
    a.SetMember();
}

inline void DoAction(SwfTags& tags, ActionAssembler a)
{
    a.End();
    tags.Add(12, a.Bytes());
}

// A sprite definition of `frames` empty frames (labels by frame index, "" for none).
inline void EmptySprite(SwfTags& tags, uint16_t id, uint16_t frames, const std::vector<std::string>& labels = {})
{
    SwfTags nested;
    for (uint16_t i = 0; i < frames; ++i)
    {
        if (i < labels.size() && !labels[i].empty())
        {
            SwfWriter w;
            w.String(labels[i]);
            nested.Add(43, w.Take());
        }
        nested.ShowFrame();
    }
    tags.AddSprite(id, frames, nested);
}

// PlaceObject2 of a character with a name and a matrix (scale and rotate-skew as numbers,
// written as 16.16; translation in twips).
inline void Place(SwfTags& tags, uint16_t depth, uint16_t id, const std::string& name, bool scale = false,
                  double sx = 1, double sy = 1, bool rotate = false, double r0 = 0, double r1 = 0, int32_t tx = 0,
                  int32_t ty = 0)
{
    SwfWriter w;
    w.U8(uint8_t(0x02 | 0x04 | (name.empty() ? 0 : 0x20)));
    w.U16(depth);
    w.U16(id);
    auto fixed = [](double v) { return int32_t(v * 65536.0); };
    w.Matrix(scale, fixed(sx), fixed(sy), rotate, fixed(r0), fixed(r1), tx, ty);
    if (!name.empty())
        w.String(name);
    tags.Add(26, w.Take());
}

inline void ExportAssets(SwfTags& tags, const std::vector<std::pair<uint16_t, std::string>>& exports)
{
    SwfWriter w;
    w.U16(uint16_t(exports.size()));
    for (const auto& e : exports)
    {
        w.U16(e.first);
        w.String(e.second);
    }
    tags.Add(56, w.Take());
}

class MovieClipFixture : public KernelTest
{
protected:
    void TearDown() override
    {
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    bool Open(SwfMovie& movie)
    {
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

    // A clip by a dotted path below _level0 ("a.b"), or null.
    QvxSprite* Clip(const std::string& path)
    {
        QvxSprite* at = host.Root() ? host.Root()->GetLevel0Sprite() : nullptr;
        std::stringstream parts(path);
        std::string name;
        while (at && std::getline(parts, name, '.'))
        {
            QvxCharacter* child = at->GetChildren().FindByName(name.c_str(), 8);
            QvxScriptCharacter* script = child ? child->AsScriptCharacter() : nullptr;
            at = script && script->GetObjectType() == kVASObjectSprite
                     ? static_cast<QvxSprite*>(static_cast<VASScriptTarget*>(script))
                     : nullptr;
        }
        return at;
    }

    TempDir dir;
    HeadlessHost host;
};
} // namespace clipscript
