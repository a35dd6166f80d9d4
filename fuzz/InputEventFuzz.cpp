// Feeds arbitrary input-event records to a playing movie: each record is a type byte and
// the fields of that type (positions as raw float bits or on a grid, wheel deltas,
// buttons, key and character codes, modifier bytes, mouse and keyboard indexes, IME
// words), with an Advance now and then so the queued input is handled: mouse targets,
// clip events, the button tracking, keyboard focus and tab order, and the built-in IME
// path. The movie has two clips that act as buttons (one of them inside a moving clip)
// on two frames. Nothing may trip the sanitizers, and the queue never holds more than
// its 100 entries.

#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
std::string g_folder;

std::vector<uint8_t> RectShape(uint16_t id, int32_t width, int32_t height)
{
    SwfWriter shape;
    shape.U16(id);
    shape.Rect(0, width, 0, height);
    shape.Bytes(SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFF00FF00, 2)}, 2));
    shape.U8(0);
    SwfShapeWriter edges(shape);
    edges.Begin(1, 0);
    SwfShapeWriter::Change start;
    start.move = true;
    start.fill0 = 1;
    edges.StyleChange(start);
    edges.Line(width, 0);
    edges.Line(0, height);
    edges.Line(-width, 0);
    edges.Line(0, -height);
    edges.End();
    return shape.Take();
}

// PlaceObject2 of `id` at `depth` and (x, y), named, with empty press, release, roll
// and key handlers (so the clip acts as a button and takes keys).
std::vector<uint8_t> Place(uint16_t depth, uint16_t id, const char* name, int32_t x, int32_t y, bool move = false)
{
    SwfWriter w;
    w.U8(uint8_t(0x80 | 0x20 | 0x04 | 0x02 | (move ? 0x01 : 0)));
    w.U16(depth);
    w.U16(id);
    w.Matrix(false, 0, 0, false, 0, 0, x, y);
    w.String(name);
    const uint32_t events = 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x40 | 0x10;
    w.U16(0);
    w.U32(events);
    w.U32(events);
    w.U32(1);
    w.U8(0);
    w.U32(0);
    return w.Take();
}

std::vector<uint8_t> Movie()
{
    SwfMovie movie;
    movie.version = 8;
    movie.frameCount = 2;
    movie.xMax = 550 * 20;
    movie.yMax = 400 * 20;
    SwfTags& tags = movie.tags;
    tags.Add(2, RectShape(1, 2000, 1000));
    SwfTags inner;
    inner.Add(26, {0x06, 0x01, 0x00, 0x01, 0x00, 0x00});  // the shape at depth 1
    inner.ShowFrame();
    tags.AddSprite(10, 1, inner);
    SwfTags outer;
    outer.Add(26, Place(1, 10, "inner", 0, 0));
    outer.ShowFrame();
    tags.AddSprite(11, 1, outer);
    tags.Add(26, Place(1, 10, "a", 1000, 1000));
    tags.Add(26, Place(2, 11, "b", 4000, 1000));
    tags.ShowFrame();
    tags.Add(26, Place(2, 11, "b", 4000, 3000, true));
    tags.ShowFrame();
    return movie.Build();
}

QvxInputEvent ReadEvent(FuzzByteReader& in)
{
    const uint8_t type = in.Byte() % 16;
    const bool raw = (in.Byte() & 0x80) != 0;
    switch (type)
    {
    case QvxInputEvent::kMouseMove:
    case QvxInputEvent::kMouseDown:
    case QvxInputEvent::kMouseUp:
    case QvxInputEvent::kMouseWheel:
    {
        const float x = in.Coordinate(raw);
        const float y = in.Coordinate(raw);
        const float wheel = in.Coordinate(raw);
        const uint32_t button = in.Byte() % 20;
        const uint32_t mouse = in.Byte() % 6;
        return QvxInputEvent::MakeMouse(type, x, y, button, mouse, wheel);
    }
    case QvxInputEvent::kKeyDown:
    case QvxInputEvent::kKeyUp:
    {
        static const uint16_t kKeys[] = {9, 13, 32, 37, 38, 39, 40, 65, 20, 144, 145, 16};
        const uint8_t pick = in.Byte();
        const uint32_t key = pick < 200 ? kKeys[pick % 12] : uint32_t(in.Byte()) << 8 | in.Byte();
        const uint8_t ascii = in.Byte();
        const uint32_t charCode = uint32_t(in.Byte()) << 8 | in.Byte();
        const uint8_t modifiers = in.Byte();
        const uint8_t keyboard = in.Byte() % 20;
        return QvxInputEvent::MakeKey(type, key, ascii, charCode, modifiers, keyboard);
    }
    case QvxInputEvent::kChar:
        return QvxInputEvent::MakeChar(uint32_t(in.Byte()) << 8 | in.Byte(), uint8_t(in.Byte() % 20));
    case QvxInputEvent::kImeMessage:
    {
        static const uint32_t kMessages[] = {269, 270, 271, 646, 7};
        const uint32_t message = kMessages[in.Byte() % 5];
        const uint32_t wParam = in.Byte();
        const uint32_t lParam = uint32_t(in.Byte()) << 8;
        return QvxInputEvent::MakeIme(message, wParam, lParam, in.Byte() % 3);
    }
    default:
    {
        QvxInputEvent event;
        event.type = type;
        for (uint8_t& m : event.focus.modifiers)
            m = in.Byte();
        return event;
    }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_folder = MakeFuzzScratchDirectory("InputEventFuzz");
    const std::vector<uint8_t> movie = Movie();
    WriteFuzzInput(g_folder + "/test.swf", movie.data(), movie.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HeadlessHost host;
    FuzzCheck(host.Open(g_folder, "test.swf"));
    QvxMovieRoot* root = host.Root();
    FuzzByteReader in{data, size, 40.0f};
    root->SetMouseCount(1 + in.Byte() % 4);
    root->SetControllerFocusGroup(in.Byte() % 18, in.Byte() % 18);
    for (int steps = 0; !in.Done() && steps < 400; ++steps)
    {
        const uint8_t control = in.Byte();
        if (control < 24)
        {
            host.Step();
            continue;
        }
        if (control == 24)
        {
            root->TabToNextFocus(in.Byte() % 17);
            continue;
        }
        root->HandleEvent(ReadEvent(in));
        FuzzCheck(root->GetInputQueue().GetCount() <= QvxInputQueue::kCapacity);
    }
    host.Step();
    FuzzCheck(root->GetInputQueue().IsEmpty());
    host.Close();
    return 0;
}
