// The drawing methods of MovieClip.prototype: what the clip's canvas receives from each
// call, with the conversions of pixels to twips and of percentages to alpha bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "render/QvxDrawingCanvas.h"
#include "render/fill/QvxGradientDef.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeCharacter.h"
#include "render/shape/QvxShapePathIterator.h"
#include "script/vm/VASClassServices.h"
#include "tests/player/MovieClipScript.h"

using namespace clipscript;

namespace
{
// The expected values here are observed from outside: a test writes a movie whose frame script
// makes the drawing calls, opens it, and then reads the styles and records that the calls left in
// the clip's canvas.
class MovieClipDrawingTest : public MovieClipFixture
{
};

// One scripted call on a clip. CaseMovie::Write turns it into the actions that call `method` on
// the clip with `args`, in the order the calls are listed.
struct Drawn
{
    std::string method;
    std::vector<Value> args;
};

// An alpha percentage as the canvas gets it: x 255 / 100, truncated.
uint32_t AlphaOf(double percent)
{
    // The cast drops the fraction instead of rounding: 50 gives 127.5 and so 127 (0x7F), and 100
    // gives exactly 255. There is no clamping, so pass only percentages from 0 to 100; cases
    // outside that range write their expected byte out.
    return uint32_t(percent * 255.0 / 100.0);
}

// The last line style the canvas appended, or null.
const QvxStrokeStyle* LastLine(QvxSprite* clip)
{
    // A missing clip, canvas or shape gives the same null as an empty line list. A test that
    // expects null therefore has to check the clip and its canvas separately. The pointer returned
    // leads into the shape's own list, so read it before anything draws on the clip again.
    QvxDrawingCanvas* canvas = clip ? clip->GetDrawingCanvas() : nullptr;
    if (!canvas || !canvas->Shape() || canvas->Shape()->Lines().IsEmpty())
        return nullptr;
    return &canvas->Shape()->Lines()[canvas->Shape()->Lines().Size() - 1];
}

const QvxFillStyle* LastFill(QvxSprite* clip)
{
    // Works as LastLine does, on the fill list. A style is found here even when no path was ever
    // drawn with it, which lets a test check a lone beginFill.
    QvxDrawingCanvas* canvas = clip ? clip->GetDrawingCanvas() : nullptr;
    if (!canvas || !canvas->Shape() || canvas->Shape()->Fills().IsEmpty())
        return nullptr;
    return &canvas->Shape()->Fills()[canvas->Shape()->Fills().Size() - 1];
}

// The shape's records: "|" for a group marker, a path as "fill0 fill1 line @x,y" and its
// edges ("L dx,dy" or "C cdx,cdy,adx,ady") in twips.
std::string Records(const QvxDrawingCanvas* canvas)
{
    std::string out;
    // The canvas must have a shape, since the pointer is not checked here. A shape without records
    // gives the empty text, which is how the test of clear recognises an emptied canvas.
    QvxPathRecordIterator records(canvas->Shape());
    for (; records.HasRecord(); records.NextRecord())
    {
        if (!out.empty())
            out += " ";
        // A group marker has no styles or edges to read, so the loop goes straight on to the next
        // record.
        if (records.IsGroupMarker())
        {
            out += "|";
            continue;
        }
        uint32_t f0, f1, line;
        records.ReadStyles(&f0, &f1, &line);
        out += std::to_string(f0) + " " + std::to_string(f1) + " " + std::to_string(line) + " @" +
               std::to_string(records.StartX()) + "," + std::to_string(records.StartY());
        // Edges are read from the record the outer iterator stands on, so this inner loop has to
        // finish before NextRecord moves on.
        QvxPathRecordEdgeIterator edges(records);
        QvxRawEdge raw;
        while (edges.NextRawEdge(&raw))
        {
            // Four values make a curve, the control point's offset followed by the anchor's;
            // otherwise the edge is a line. Values are offsets and not positions: a line from 0,0
            // to 200,0 and on to 200,200 prints as "L 200,0 L 0,200".
            out += raw.count == 4 ? " C " : " L ";
            for (uint32_t i = 0; i < raw.count; ++i)
                out += (i ? "," : "") + std::to_string(raw.values[i]);
        }
    }
    return out;
}

// Plays one clip per case ("d0", "d1", ...), each drawn with its calls.
struct CaseMovie
{
    // The outer index is the case number: it gives the clip both its name and its depth, so a test
    // finds the result of case i with Clip("d" + i).
    std::vector<std::vector<Drawn>> clips;

    // Appends one script with all the clips' calls, then the ShowFrame that ends the frame. The
    // script lands in whichever frame is open in `movie`, so a caller that needs it in frame 2
    // writes a ShowFrame first.
    void Write(SwfMovie& movie) const
    {
        ActionAssembler a;
        for (size_t i = 0; i < clips.size(); ++i)
        {
            const std::string name = "d" + std::to_string(i);
            // Depths start at 1 and differ for each clip, because creating a clip at a depth
            // already in use would replace the earlier one: d0 is at depth 1, d1 at depth 2.
            Do(a, "this", "createEmptyMovieClip", {Item::String(name), Item::Int(int32_t(i + 1))});
            for (const Drawn& call : clips[i])
                Do(a, name, call.method, call.args);
        }
        DoAction(movie.tags, a);
        movie.tags.ShowFrame();
    }
};
} // namespace

TEST_F(MovieClipDrawingTest, LineStyleArgumentsBecomeTheCanvasLineStyle)
{
    struct Case
    {
        std::vector<Value> args;
        // False when the call must leave the canvas without any line style; the remaining expected
        // values are then not looked at.
        bool line;
        uint16_t width; // twips
        uint32_t color;
        uint16_t flags;
        float miter;
    };
    // The scaling text selects which of the two scaling bits are set: "none" sets both, "vertical"
    // sets noH and "horizontal" sets noV.
    const uint16_t hinting = 0x1, noV = 0x2, noH = 0x4, bevel = 0x10, miterJoin = 0x20;
    // A cap text sets one bit in each of two pairs, 0x40/0x80 and 0x100/0x200. Round caps set none
    // of the four, just as round joints set neither bevel nor miterJoin.
    const uint16_t capNone = 0x40 | 0x100, capSquare = 0x80 | 0x200;
    // Arguments run in the order width, colour, alpha, hinting, scaling, caps, joints, miter
    // limit. The miter limit is held between 1 and 255, so 500 becomes 255, 0.5 becomes 1 and 7
    // stays. The alpha byte comes from the percentage alone: the 0x80 on top of 0x80123456 is
    // replaced by 0xFF for 100 percent.
    const std::vector<Case> cases = {
        // A hairline is one twip wide; the default colour is opaque black.
        {{Item::Int(0)}, true, 1, 0xFF000000u, 0, 3.0f},
        // A transparent line is no line.
        {{Item::Int(2), Item::Int(0xFF0000), Item::Int(0)}, false, 0, 0, 0, 0},
        {{Item::Int(3), Item::Int(0x00FF00), Item::Int(50), Item::Bool(true), Item::String("none"),
          Item::String("square"), Item::String("miter"), Item::Int(500)},
         true, 60, (AlphaOf(50) << 24) | 0x00FF00u, uint16_t(hinting | noV | noH | miterJoin | capSquare), 255.0f},
        {{Item::Int(1), Item::Int(0x123456), Item::Int(100), Item::Bool(false), Item::String("vertical"),
          Item::String("none"), Item::String("bevel"), Item::Double(0.5)},
         true, 20, 0xFF123456u, uint16_t(noH | bevel | capNone), 1.0f},
        // Unknown texts are the defaults: normal scaling, round caps and joints.
        {{Item::Int(1), Item::Int(0x80123456), Item::Int(100), Item::Bool(false), Item::String("horizontal"),
          Item::String("Square"), Item::String("round"), Item::Int(7)},
         true, 20, 0xFF123456u, noV, 7.0f},
    };
    CaseMovie drawing;
    // Each clip also draws a segment of 5 pixels, so the styles are checked on a canvas that has
    // really been drawn on. In the transparent case this shows that drawing afterwards does not
    // bring a line style back.
    for (const Case& c : cases)
        drawing.clips.push_back({{"lineStyle", c.args}, {"moveTo", {Item::Int(0), Item::Int(0)}},
                                 {"lineTo", {Item::Int(5), Item::Int(0)}}});
    SwfMovie movie;
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        QvxSprite* clip = Clip("d" + std::to_string(i));
        ASSERT_NE(clip, nullptr);
        // Needed before the null case below: LastLine also answers null for a clip without a
        // canvas, which would otherwise look like a dropped line style.
        ASSERT_NE(clip->GetDrawingCanvas(), nullptr);
        const QvxStrokeStyle* line = LastLine(clip);
        if (!cases[i].line)
        {
            EXPECT_EQ(line, nullptr);
            EXPECT_TRUE(clip->GetDrawingCanvas()->LacksLineStyle());
            continue;
        }
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Width(), cases[i].width);
        EXPECT_EQ(line->Color(), cases[i].color);
        // 0x3F7 is the union of the flag constants above. Any other bit, such as 0x8, is left out
        // of the comparison, so a flag added to the cases must be added to this mask too.
        EXPECT_EQ(line->LineFlags() & 0x3F7, cases[i].flags);
        EXPECT_EQ(line->MiterLimit(), cases[i].miter);
    }
}

TEST_F(MovieClipDrawingTest, BeginFillForcesOpaqueWithOneArgumentAndConvertsThePercentage)
{
    struct Case
    {
        std::vector<Value> args;
        uint32_t color;
    };
    // With one argument the fill is opaque, whatever the colour's top byte holds: 0x33FF0000
    // becomes 0xFFFF0000. With two, the percentage sets that byte: 50 gives 0x7FFF0000, 250 is
    // held at 0xFF and -5 at 0. A text that is no number counts as fully opaque.
    const std::vector<Case> cases = {
        {{Item::Int(0xFF0000)}, 0xFFFF0000u},
        {{Item::Int(0x33FF0000)}, 0xFFFF0000u},
        {{Item::Int(0xFF0000), Item::Int(50)}, (AlphaOf(50) << 24) | 0xFF0000u},
        {{Item::Int(0xFF0000), Item::Int(250)}, 0xFFFF0000u},
        {{Item::Int(0xFF0000), Item::Int(-5)}, 0x00FF0000u},
        {{Item::Int(0xFF0000), Item::String("not a number")}, 0xFFFF0000u},
    };
    CaseMovie drawing;
    // No path follows, because beginFill appends its style at once and LastFill reads it from
    // there.
    for (const Case& c : cases)
        drawing.clips.push_back({{"beginFill", c.args}});
    SwfMovie movie;
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        const QvxFillStyle* fill = LastFill(Clip("d" + std::to_string(i)));
        ASSERT_NE(fill, nullptr);
        EXPECT_TRUE(fill->IsSolid());
        EXPECT_EQ(fill->Color(), cases[i].color);
    }
}

TEST_F(MovieClipDrawingTest, GradientsAreBuiltOnlyFromMatchingArraysAndFiveArguments)
{
    // This is 1638.4 pixels. A scale in the fill's matrix is the wanted size divided by this
    // length, so a matrix scale of 1 covers the whole square.
    const double square = 32768.0 / 20.0; // the gradient square in pixels
    const Value colors = Value::Array({Item::Int(0xFF0000), Item::Int(0x0000FF)});
    const Value alphas = Value::Array({Item::Int(100), Item::Int(50)});
    // The second ratio is deliberately above the byte range, to show that it ends as 255 and does
    // not wrap to 44.
    const Value ratios = Value::Array({Item::Int(0), Item::Int(300)});
    // The box form gives scales of 200 / 1638.4 and 100 / 1638.4 and puts the translation at the
    // box's centre: (10 + 100) x 20 = 2200 twips across and (20 + 50) x 20 = 1400 down.
    const Value box = Value::Object({{"matrixType", Item::String("box")},
                                     {"x", Item::Int(10)},
                                     {"y", Item::Int(20)},
                                     {"w", Item::Int(200)},
                                     {"h", Item::Int(100)},
                                     {"r", Item::Int(0)}});
    const Value empty = Value::Object({});
    // Here the scales are given in pixels of the gradient square, so a = 2 x square becomes 2 and
    // e = square becomes 1. The translation comes from g and h: 5 and 6 pixels become 100 and 120
    // twips.
    const Value letters = Value::Object({{"a", Item::Double(square * 2)},
                                         {"b", Item::Int(0)},
                                         {"d", Item::Int(0)},
                                         {"e", Item::Double(square)},
                                         {"g", Item::Int(5)},
                                         {"h", Item::Int(6)}});
    struct Case
    {
        std::vector<Value> args;
        uint8_t type; // 0: left unbuilt
        bool linearRgb;
        float focal;
        VMatrix2D matrix; // translation in twips
    };
    // Sets just the four members that the checks compare; the others keep what VMatrix2D starts
    // with.
    auto matrix = [](float sx, float sy, float tx, float ty) {
        VMatrix2D m;
        m.sx = sx;
        m.sy = sy;
        m.tx = tx;
        m.ty = ty;
        return m;
    };
    // The third case passes all eight arguments. The focal argument turns "radial" into the focal
    // type and is held at -1 when -3 is given, while "linearRGB" sets the colour space flag. An
    // empty matrix object leaves the fill with the default matrix.
    const std::vector<Case> cases = {
        {{Item::String("linear"), colors, alphas, ratios, box}, kQvxGradientLinear, false, 0.0f,
         matrix(float(200 / square), float(100 / square), (10 + 100) * 20.0f, (20 + 50) * 20.0f)},
        {{Item::String("radial"), colors, alphas, ratios, empty}, kQvxGradientRadial, false, 0.0f, VMatrix2D()},
        {{Item::String("radial"), colors, alphas, ratios, letters, Item::String("pad"), Item::String("linearRGB"),
          Item::Double(-3)},
         kQvxGradientFocal, true, -1.0f, matrix(2.0f, 1.0f, 100.0f, 120.0f)},
        // Unequal arrays, or too few arguments: the fill stays as the canvas made it.
        {{Item::String("linear"), colors, Value::Array({Item::Int(100)}), ratios, box}, 0, false, 0.0f, VMatrix2D()},
        {{Item::String("linear"), colors, alphas, ratios}, 0, false, 0.0f, VMatrix2D()},
    };
    CaseMovie drawing;
    for (const Case& c : cases)
        drawing.clips.push_back({{"beginGradientFill", c.args}});
    SwfMovie movie;
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        QvxSprite* clip = Clip("d" + std::to_string(i));
        const QvxFillStyle* fill = LastFill(clip);
        ASSERT_NE(fill, nullptr) << "the new fill style is appended in every case";
        // m_fill0 counts from 1, with 0 for no fill, so the last style in the list has the index
        // Size(). This holds for the unbuilt cases as well: a rejected gradient call still makes
        // its new style current.
        EXPECT_EQ(clip->GetDrawingCanvas()->Builder().m_fill0, clip->GetDrawingCanvas()->Shape()->Fills().Size())
            << "and it is the current fill";
        if (cases[i].type == 0)
        {
            EXPECT_FALSE(fill->IsGradient());
            continue;
        }
        // Stops the test on a wrong type, since the gradient read next is only meaningful for a
        // gradient fill.
        ASSERT_EQ(fill->Type(), cases[i].type);
        const QvxGradientDef* gradient = fill->Gradient();
        ASSERT_NE(gradient, nullptr);
        ASSERT_EQ(gradient->RecordCount(), 2u);
        EXPECT_EQ(gradient->Record(0).color, 0xFFFF0000u);
        // The alpha of 50 percent ends as 127, so the expected colour is 0x7F0000FF.
        EXPECT_EQ(gradient->Record(1).color, (AlphaOf(50) << 24) | 0x0000FFu);
        EXPECT_EQ(gradient->Record(0).ratio, 0);
        EXPECT_EQ(gradient->Record(1).ratio, 255) << "ratios are clamped to 255";
        EXPECT_EQ(gradient->LinearRgb(), cases[i].linearRgb);
        EXPECT_EQ(gradient->FocalPoint(), cases[i].focal);
        EXPECT_NEAR(fill->Matrix().sx, cases[i].matrix.sx, 1e-6);
        EXPECT_NEAR(fill->Matrix().sy, cases[i].matrix.sy, 1e-6);
        // The tolerance is wider than for the scales because floats near 2200 are about 0.00024
        // apart, which 1e-6 could not allow for.
        EXPECT_NEAR(fill->Matrix().tx, cases[i].matrix.tx, 1e-3);
        EXPECT_NEAR(fill->Matrix().ty, cases[i].matrix.ty, 1e-3);
    }
}

TEST_F(MovieClipDrawingTest, MoveToPacksThePathOpenAndEndFillClosesIt)
{
    CaseMovie drawing;
    // The last moveTo is what ends the path. Its own position has no edges after it, so the
    // expected text holds one record and nothing at 50,50.
    drawing.clips.push_back({
        {"lineStyle", {Item::Int(1)}},
        {"moveTo", {Item::Int(0), Item::Int(0)}},
        {"lineTo", {Item::Int(10), Item::Int(0)}},
        {"lineTo", {Item::Int(10), Item::Int(10)}},
        {"moveTo", {Item::Int(50), Item::Int(50)}},
    });
    // Curves and fills are drawn here without a line style, so the record's line index is 0 and
    // its fill0 is 1, the first style in the list.
    drawing.clips.push_back({
        {"beginFill", {Item::Int(0xFF0000)}},
        {"moveTo", {Item::Int(0), Item::Int(0)}},
        {"lineTo", {Item::Int(10), Item::Int(0)}},
        {"curveTo", {Item::Int(10), Item::Int(10), Item::Int(0), Item::Int(10)}},
        {"endFill", {}},
        // Too few arguments draw nothing.
        {"lineTo", {Item::Int(99)}},
    });
    SwfMovie movie;
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    QvxSprite* open = Clip("d0");
    QvxSprite* closed = Clip("d1");
    ASSERT_TRUE(open && closed && open->GetDrawingCanvas() && closed->GetDrawingCanvas());
    // Pixels are 20 twips; the line path is not closed back to its start.
    EXPECT_EQ(Records(open->GetDrawingCanvas()), "0 0 1 @0,0 L 200,0 L 0,200");
    // The curve runs from 200,0 by way of the control point 200,200 to 0,200; the anchor is
    // written relative to the control point, hence -200,0. endFill then adds the last edge,
    // 0,-200, back to the start. The lineTo with a single argument comes after it and leaves no
    // trace.
    EXPECT_EQ(Records(closed->GetDrawingCanvas()), "1 0 0 @0,0 L 200,0 C 0,200,-200,0 L 0,-200");
    EXPECT_EQ(closed->GetDrawingCanvas()->Builder().m_fill0, 0u) << "endFill leaves no current fill";
}

TEST_F(MovieClipDrawingTest, ClearEmptiesTheShapeAndNoArgumentCallsDropTheStyles)
{
    CaseMovie drawing;
    // Both styles are set and used before they are dropped, so the checks see a change of state
    // and not the state of a new canvas.
    drawing.clips.push_back({
        {"beginFill", {Item::Int(0xFF)}},
        {"lineStyle", {Item::Int(2), Item::Int(0xFF)}},
        {"moveTo", {Item::Int(0), Item::Int(0)}},
        {"lineTo", {Item::Int(10), Item::Int(0)}},
        {"lineStyle", {}},
        {"beginFill", {}},
        {"lineTo", {Item::Int(10), Item::Int(10)}},
    });
    drawing.clips.push_back({
        {"beginFill", {Item::Int(0xFF)}},
        {"moveTo", {Item::Int(0), Item::Int(0)}},
        {"lineTo", {Item::Int(10), Item::Int(0)}},
        {"endFill", {}},
        {"clear", {}},
    });
    SwfMovie movie;
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    QvxDrawingCanvas* dropped = Clip("d0")->GetDrawingCanvas();
    ASSERT_NE(dropped, nullptr);
    // The last lineTo must not bring either style back, so these are read after the whole script
    // has run.
    EXPECT_TRUE(dropped->LacksLineStyle());
    EXPECT_EQ(dropped->Builder().m_fill0, 0u);
    // clear leaves the clip its canvas and takes away only what was drawn on it, so the canvas is
    // still there to be read.
    QvxDrawingCanvas* cleared = Clip("d1")->GetDrawingCanvas();
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(Records(cleared), "");
}

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "player/sprite/VASMovieClipMethods.h"

namespace
{
// A stand-in for a BitmapData object (object type 26) that holds an image or none.
class FakeBitmapData : public VASScriptObject
{
public:
    // Keeps the plain pointer without taking a reference. The image has to stay alive, through the
    // fixture's own reference, for as long as a script may read it from this object.
    FakeBitmapData(VASRunContext& ctx, QvxResource* held) : VASScriptObject(ctx), image(held) {}
    // The type is what marks this object as a BitmapData; the plain object in the tests lacks it
    // and is turned down.
    int GetObjectType() const override { return kVASObjectBitmapData; }
    QvxResource* image;
};

// The cast holds only for a FakeBitmapData, so this reader must be given no other kind of object.
// A null result means a BitmapData without an image.
QvxResource* ReadFakeImage(VASScriptObject* object)
{
    return static_cast<FakeBitmapData*>(object)->image;
}

class MovieClipBitmapTest : public MovieClipFixture
{
protected:
    void SetUp() override
    {
        MovieClipFixture::SetUp();
        // Taken before any test changes the services, so that TearDown can put back exactly this
        // set.
        saved = VAS_GetClassServices();
        // The image is 4 x 2 pixels, the size from which the attachBitmap test gets its bounds of
        // 80 x 40 twips.
        holder = new QvxImageHolder(nullptr, 4, 2);
        bitmap = new QvxBitmapResource(holder, 1);
    }
    void TearDown() override
    {
        // The clips' canvases keep their own references until the movie closes.
        bitmap->Release();
        holder->Release();
        // The movie closes while the replaced services are still installed. They are put back only
        // afterwards, so that the next test starts with the original set.
        MovieClipFixture::TearDown();
        VAS_SetClassServices(saved);
    }

    VASClassServices saved;

    // Sets _root.name to a new BitmapData stand-in holding `image`.
    void PutBitmapData(const char* name, QvxResource* image)
    {
        // The SDK installs the real BitmapData service when the host starts; the stand-in
        // needs its own reader.
        VASClassServices services = VAS_GetClassServices();
        // Starts from the current services and replaces this one entry, so the others keep
        // working. Installing it again on a second call changes nothing.
        services.bitmapGetImage = ReadFakeImage;
        VAS_SetClassServices(services);
        // Needs an open movie, because the variable is set on the running level 0 clip. The tests
        // therefore leave frame 1 empty, call this after Open and let the script that uses the
        // variable run in frame 2.
        QvxSprite* level = host.Root()->GetLevel0Sprite();
        VASRunContext& ctx = *level->GetOwnRunContext();
        FakeBitmapData* data = new (host.Root()->GetHeap()) FakeBitmapData(ctx, image);
        // Inside a helper this leaves only the helper; the test that called it would carry on
        // without the variable.
        ASSERT_NE(data, nullptr);
        VASVariant value;
        value.SetObject(data);
        // Gives up the reference from creation only once the variant holds the object. Releasing
        // it earlier would leave nothing to keep the object alive until SetMember.
        data->ReleaseChecked();
        level->SetMember(ctx, ctx.GetLookup().Intern(name), value, 0);
    }

    QvxImageHolder* holder = nullptr;
    QvxBitmapResource* bitmap = nullptr;
};
} // namespace

TEST_F(MovieClipBitmapTest, BitmapFillTypeFollowsRepeatAndSmoothingAndNeedsAnImage)
{
    struct Case
    {
        std::vector<Value> args;
        uint8_t type; // 0: no fill
    };
    const Value bmp = Value::Path("bmp");
    // Fills the place of the matrix argument, so that the repeat and smoothing arguments after it
    // can be given.
    const Value none(Item::Null());
    // The low bit is set when repeat is false and the bit 0x2 when smoothing is off. Repeat
    // defaults to true and smoothing to false, so a call with just the image gives 0x42, and
    // turning repeat off gives 0x43.
    const std::vector<Case> cases = {
        {{bmp}, 0x42},
        {{bmp, none, Item::Bool(true)}, 0x42},
        {{bmp, none, Item::Bool(false)}, 0x43},
        {{bmp, none, Item::Bool(true), Item::Bool(true)}, 0x40},
        {{bmp, none, Item::Bool(false), Item::Bool(true)}, 0x41},
        {{bmp, none, Item::Bool(false), Item::Bool(false)}, 0x43},
        {{Value::Path("empty")}, 0},
        {{Value::Object({})}, 0},
    };
    SwfMovie movie;
    movie.frameCount = 2;
    // Ends an empty first frame. The drawing script falls into frame 2 and finds the variables
    // that are set between Open and Step.
    movie.tags.ShowFrame();
    CaseMovie drawing;
    for (const Case& c : cases)
        drawing.clips.push_back({{"beginBitmapFill", c.args}});
    drawing.Write(movie);
    ASSERT_TRUE(Open(movie));
    PutBitmapData("bmp", bitmap);
    PutBitmapData("empty", nullptr);
    host.Step();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE("case " + std::to_string(i));
        const QvxFillStyle* fill = LastFill(Clip("d" + std::to_string(i)));
        // Unlike a rejected gradient, a bitmap fill without an image appends no style at all.
        if (cases[i].type == 0)
        {
            EXPECT_EQ(fill, nullptr);
            continue;
        }
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->Type(), cases[i].type);
    }
}

TEST_F(MovieClipBitmapTest, AttachBitmapNamesWhatIsWrongWithItsArguments)
{
    SwfMovie movie;
    movie.frameCount = 2;
    movie.tags.ShowFrame();
    ActionAssembler a;
    Do(a, "this", "attachBitmap", {Value::Object({}), Item::Int(1)});
    Do(a, "this", "attachBitmap", {Value::Path("empty"), Item::Int(1)});
    // The message speaks of the depth after 0x4000 (16384) has been added: -16385 is reported as
    // -1. The lowest depth a script can pass is therefore -16384.
    Do(a, "this", "attachBitmap", {Value::Path("bmp"), Item::Int(-16385)});
    // Without a depth the call gives no warning, which is why four calls produce three lines.
    Do(a, "this", "attachBitmap", {Value::Path("bmp")});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    PutBitmapData("bmp", bitmap);
    PutBitmapData("empty", nullptr);
    const Lines errors = {
        "script warning: Error: _level0.attachBitmap() failed - the argument is not a BitmapData.",
        "script warning: Error: _level0.attachBitmap() failed - no image set in BitmapData.",
        "script warning: Error: _level0.attachBitmap() failed - depth (-1) must be >= 0",
    };
    EXPECT_EQ(host.Step().errors, errors);
}

namespace
{
// The shape definition a character shows when it is the image rectangle of a bitmap.
QvxPathShapeCharacter* ImageShapeOf(QvxCharacter* character)
{
    // Each test guards the step after it: the type code allows the cast to a shape definition, and
    // the image rectangle flag allows the one to QvxPathShapeCharacter. Anything else, including a
    // null character, gives null.
    QvxCharacterDefinition* definition = character ? character->GetDefinition() : nullptr;
    if (!definition || definition->TypeCode() != kQvxResourceShape)
        return nullptr;
    QvxShapeCharacterDef* shape = static_cast<QvxShapeCharacterDef*>(definition);
    if (!(shape->GetShape()->Flags() & kQvxShapeImageRect))
        return nullptr;
    return static_cast<QvxPathShapeCharacter*>(shape);
}
} // namespace

TEST_F(MovieClipBitmapTest, AttachBitmapShowsTheImageAtTheDepthWithItsSmoothing)
{
    struct Case
    {
        std::vector<Value> args;
        int32_t depth;
        uint8_t fill;
    };
    const Value bmp = Value::Path("bmp");
    // The third argument only holds the place before smoothing. Smoothing is converted to a
    // boolean, so the number 1 turns it on as true does.
    const std::vector<Case> cases = {
        // Without the smoothing argument the image is not smoothed.
        {{bmp, Item::Int(3)}, 3, kQvxFillClippedBitmapHard},
        {{bmp, Item::Int(4), Item::String("auto"), Item::Bool(true)}, 4, kQvxFillClippedBitmap},
        {{bmp, Item::Int(5), Item::String("auto"), Item::Bool(false)}, 5, kQvxFillClippedBitmapHard},
        {{bmp, Item::Int(0), Item::String("auto"), Item::Int(1)}, 0, kQvxFillClippedBitmap},
    };
    SwfMovie movie;
    movie.frameCount = 2;
    movie.tags.ShowFrame();
    ActionAssembler a;
    for (const Case& c : cases)
        Do(a, "this", "attachBitmap", c.args);
    // Holds the movie on frame 2. Without it the two-frame movie would loop, and the later steps
    // would run the attachBitmap calls again.
    a.Action(0x07); // stop
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    PutBitmapData("bmp", bitmap);
    EXPECT_EQ(host.Step().errors, Lines{});
    // The image clips play their own frame too: the image stays one shape.
    host.Step();
    host.Step();
    QvxSprite* level = host.Root()->GetLevel0Sprite();
    ASSERT_NE(level, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("depth " + std::to_string(c.depth));
        // Depths given by scripts are stored 0x4000 higher, so depth 3 is looked up at 0x4003 and
        // depth 0 at 0x4000.
        QvxCharacter* placed = level->GetChildren().GetAtDepth(0x4000 + c.depth);
        ASSERT_NE(placed, nullptr) << "nothing was placed at the depth";
        ASSERT_EQ(placed->GetCharacterType(), uint32_t(kQvxCharacterSprite));
        EXPECT_EQ(placed->GetId(), 0x10001u);
        QvxSprite* clip = static_cast<QvxSprite*>(placed->AsScriptCharacter());
        ASSERT_NE(clip, nullptr);
        EXPECT_TRUE(clip->GetSpriteFlags() & QvxSprite::kSpriteLoadedMovieRoot);
        // Checked after the extra steps, so a second image added by the clip's own frame would
        // show up here as a size of 2.
        ASSERT_EQ(clip->GetChildren().Size(), 1u);
        QvxCharacter* image = clip->GetChildren().GetAtDepth(1);
        ASSERT_NE(image, nullptr) << "the image shape is not at depth 1";
        EXPECT_EQ(image->GetId(), 1u);
        QvxPathShapeCharacter* shape = ImageShapeOf(image);
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(shape->Shape().Fills().Size(), 1u);
        EXPECT_EQ(shape->Shape().Fills()[0].Type(), c.fill);
        // 4 x 2 pixels at 20 twips each.
        VRectF bounds;
        placed->GetBounds(&bounds, VMatrix2D());
        EXPECT_EQ(bounds.left, 0.0f);
        EXPECT_EQ(bounds.top, 0.0f);
        EXPECT_EQ(bounds.right, 80.0f);
        EXPECT_EQ(bounds.bottom, 40.0f);
    }
    EXPECT_FALSE(level->FollowsTimeline());
}
