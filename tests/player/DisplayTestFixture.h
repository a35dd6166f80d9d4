#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxPlayerTagLoaders.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxRendererState.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfShapeWriter.h"

// Movies of rectangles for display and hit tests: each rectangle is a DefineShape filled
// with one solid colour, placed by PlaceObject2 with a scale, a translation, an optional
// name, clip depth and clip events. The fixture plays frame 0 of the movie at level 0 of a
// movie root that draws on a RecordingRenderer.
namespace displaytest
{
using Bytes = std::vector<uint8_t>;

// A DefineShape: the rectangle (twips) filled with `argb`.
inline Bytes RectShape(uint16_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       uint32_t argb = 0xFF0000FF)
{
    SwfWriter shape;
    shape.U16(id);
    shape.Rect(left, right, top, bottom);
    shape.Bytes(SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(argb, 2)}, 2));
    shape.U8(0);
    SwfShapeWriter edges(shape);
    edges.Begin(1, 0);
    SwfShapeWriter::Change start;
    start.move = true;
    start.x = left;
    start.y = top;
    start.fill0 = 1;
    edges.StyleChange(start);
    edges.Box(right - left, bottom - top);
    edges.End();
    return shape.Take();
}

struct Placement
{
    Placement(uint16_t depth_, uint16_t id_, std::string name_ = "", float scaleX_ = 1.0f, float scaleY_ = 1.0f,
              int32_t x_ = 0, int32_t y_ = 0, uint16_t clipDepth_ = 0, uint32_t events_ = 0)
        : depth(depth_), id(id_), name(std::move(name_)), scaleX(scaleX_), scaleY(scaleY_), x(x_), y(y_),
          clipDepth(clipDepth_), events(events_)
    {
    }
    uint16_t depth = 1;
    uint16_t id = 0;
    std::string name;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    int32_t x = 0; // twips
    int32_t y = 0;
    uint16_t clipDepth = 0;
    // Clip events: one 32-bit flag word, each with an empty action list.
    uint32_t events = 0;
    // Clip events that trace a line: (event flags, line).
    std::vector<std::pair<uint32_t, std::string>> traces;
};

// A PlaceObject2 body (SWF 6 and later clip events).
inline Bytes Place(const Placement& p)
{
    SwfWriter w;
    uint8_t flags = 0x04 | 0x02;
    if (!p.name.empty())
        flags |= 0x20;
    if (p.clipDepth)
        flags |= 0x40;
    if (p.events || !p.traces.empty())
        flags |= 0x80;
    w.U8(flags);
    w.U16(p.depth);
    w.U16(p.id);
    const bool scaled = p.scaleX != 1.0f || p.scaleY != 1.0f;
    w.Matrix(scaled, int32_t(p.scaleX * 65536.0f), int32_t(p.scaleY * 65536.0f), false, 0, 0, p.x, p.y);
    if (!p.name.empty())
        w.String(p.name);
    if (p.clipDepth)
        w.U16(p.clipDepth);
    if (!p.traces.empty())
    {
        uint32_t all = 0;
        for (const auto& t : p.traces)
            all |= t.first;
        w.U16(0);
        w.U32(all);
        for (const auto& t : p.traces)
        {
            ActionAssembler a;
            a.Push({ActionAssembler::Item::String(t.second)});
            a.Trace();
            a.End();
            const Bytes actions = a.Bytes();
            w.U32(t.first);
            w.U32(uint32_t(actions.size()));
            w.Bytes(actions);
        }
        w.U32(0);
    }
    else if (p.events)
    {
        w.U16(0);
        w.U32(p.events);
        w.U32(p.events);
        w.U32(1);
        w.U8(0); // ActionEnd
        w.U32(0);
    }
    return w.Take();
}

inline void AddPlace(SwfTags& tags, const Placement& p)
{
    tags.Add(26, Place(p));
}

// A one-frame sprite definition of the placements.
inline void AddSprite(SwfTags& tags, uint16_t id, const std::vector<Placement>& placements)
{
    SwfTags body;
    for (const Placement& p : placements)
        AddPlace(body, p);
    body.ShowFrame();
    tags.AddSprite(id, 1, body);
}
}  // namespace displaytest

class DisplayTest : public LoadProcessTest
{
protected:
    void SetUp() override
    {
        LoadProcessTest::SetUp();
        Qvx_RegisterPlayerTagLoaders();
        VAS_RegisterActionTagLoaders();
        VHeapDesc desc;
        m_heap = VMemory::GlobalHeap->CreateChildHeap("DisplayTest", desc);
        ASSERT_NE(m_heap, nullptr);
        root = QvxMovieRoot::Create(m_heap);
        ASSERT_NE(root, nullptr);
        log = new CapturingLog;
        root->PutState(kQvxStateLog, log);
        renderer = RecordingRenderer::Create();
        rendererState = new QvxRendererState(0, 0, 0);
        rendererState->SetRenderer(renderer);
        root->PutState(kQvxStateRenderer, rendererState);
    }
    void TearDown() override
    {
        if (root)
            root->Release();
        root = nullptr;
        if (m_definition)
            m_definition->Release();
        m_definition = nullptr;
        DropMovie();
        if (rendererState)
            rendererState->Release();
        if (renderer)
            renderer->Release();
        if (log)
            log->Release();
        if (m_heap)
            m_heap->Release();
        LoadProcessTest::TearDown();
    }

    // Loads the movie (stage `width` x `height` pixels) and installs its first frame at
    // level 0.
    void Start(const SwfTags& tags, int32_t width = 550, int32_t height = 400)
    {
        SwfMovie movie;
        movie.version = 8;
        movie.frameCount = 1;
        movie.xMax = width * 20;
        movie.yMax = height * 20;
        movie.tags = tags;
        Load(movie.Build());
        ASSERT_TRUE(m_headerRead);
        m_definition = new QvxMovieDefinition(m_movie, nullptr, nullptr, 0, nullptr, VMemory::GlobalHeap, false, 0);
        ASSERT_TRUE(m_definition->IsValid());
        level0 = new (m_heap) QvxSprite(m_movie, m_definition, root, nullptr, 0x40000, false);
        level0->MakeLevelRoot(0);
        ASSERT_TRUE(root->InstallLevelSprite(0, level0));
        level0->QvxCharacter::Release(); // the root holds it
        level0->QueueLoadEvent();
        Drain();
    }

    // Another level of the same movie (its own sprite of the movie's timeline).
    QvxSprite* AddLevel(int level)
    {
        QvxSprite* sprite = new (m_heap) QvxSprite(m_movie, m_definition, root, nullptr, 0x40000, false);
        sprite->MakeLevelRoot(level);
        EXPECT_TRUE(root->InstallLevelSprite(level, sprite));
        sprite->QvxCharacter::Release();
        sprite->QueueLoadEvent();
        Drain();
        return sprite;
    }

    void Drain()
    {
        root->DoActions();
        root->ProcessUnloadQueue();
    }

    // The child of `parent` with the instance name, as a sprite, or null.
    static QvxSprite* Clip(QvxSprite* parent, const char* name)
    {
        QvxCharacter* c = parent->GetChildren().FindByName(name, 8);
        return c && c->GetCharacterType() == kQvxCharacterSprite ? static_cast<QvxSprite*>(c->AsScriptCharacter())
                                                                : nullptr;
    }
    static QvxCharacter* At(QvxSprite* parent, int32_t depth) { return parent->GetChildren().GetAtDepth(depth); }

    // The trace lines logged since the last call.
    std::vector<std::string> Traces()
    {
        std::vector<std::string> lines;
        for (size_t i = m_tracesSeen; i < log->entries.size(); ++i)
            if (log->entries[i].type == kQvxLogTrace)
            {
                std::string text = log->entries[i].text;
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                lines.push_back(text);
            }
        m_tracesSeen = log->entries.size();
        return lines;
    }

    QvxMovieRoot* root = nullptr;
    CapturingLog* log = nullptr;
    RecordingRenderer* renderer = nullptr;
    QvxRendererState* rendererState = nullptr;
    QvxSprite* level0 = nullptr;

private:
    VMemoryHeap* m_heap = nullptr;
    QvxMovieDefinition* m_definition = nullptr;
    size_t m_tracesSeen = 0;
};
