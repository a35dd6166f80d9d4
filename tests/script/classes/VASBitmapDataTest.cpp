// BitmapData in a played movie: images loaded from the movie's exports and from the host's
// image loader, their sizes, and what a movie clip reads of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResource.h"
#include "loader/states/QvxState.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/classes/VASBitmapDataInstance.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "tests/script/classes/GeomScriptFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeImageLoader.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
std::vector<uint8_t> Script(const std::string& source)
{
    std::string error;
    GeomScript::A code = GeomScript::Compile(source, &error);
    EXPECT_EQ(error, "");
    return code.Bytes();
}

// DefineBitsLossless2 of a 32-bit ARGB image.
std::vector<uint8_t> LosslessImage(uint16_t id, uint16_t width, uint16_t height)
{
    // Varied bytes: the loader refuses data that claims to inflate far beyond its size.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    uint32_t state = 12345;
    for (uint8_t& byte : pixels)
    {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return LosslessArgbBody(id, width, height, pixels);
}

std::vector<uint8_t> Exports(const std::vector<std::pair<uint16_t, std::string>>& names)
{
    SwfWriter w;
    w.U16(uint16_t(names.size()));
    for (const auto& entry : names)
    {
        w.U16(entry.first);
        w.String(entry.second);
    }
    return w.Take();
}

// DefineSound of a few 8-bit mono samples.
std::vector<uint8_t> Sound(uint16_t id)
{
    SwfWriter w;
    w.U16(id);
    w.U8(0x02);  // uncompressed, 5.5 kHz, 8-bit, mono
    w.U32(4);
    for (uint8_t sample : {0x80, 0x90, 0x70, 0x80})
        w.U8(sample);
    return w.Take();
}
}  // namespace

// A movie that exports a 100 x 50 image (as "pic", "img:/x" and "5"), a sound and a clip;
// its first frame does nothing, so that the test puts the image loader in before the
// second frame's script runs.
class VASBitmapDataTest : public KernelTest
{
protected:
    void TearDown() override
    {
        if (loader)
            loader->Release();
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Opens the movie with `script` in frame 2 and plays that frame; its trace lines.
    std::vector<std::string> RunFrame2(const std::string& script)
    {
        SwfMovie movie;
        movie.version = 8;
        movie.frameCount = 2;
        movie.tags.Add(36, LosslessImage(1, 100, 50), true);
        movie.tags.Add(14, Sound(2));
        SwfTags empty;
        empty.ShowFrame();
        movie.tags.AddSprite(3, 1, empty);
        movie.tags.Add(56, Exports({{1, "pic"}, {1, "img:/x"}, {1, "5"}, {2, "snd"}, {3, "clip"}}));
        movie.tags.ShowFrame();
        movie.tags.Add(12, Script(script));
        movie.tags.ShowFrame();
        movie.tags.End();
        EXPECT_TRUE(movie.WriteFile(dir / "bitmap.swf"));
        host.keepImages = true;
        if (!host.Open(dir.Path(), "bitmap.swf"))
        {
            ADD_FAILURE() << host.Error();
            return {};
        }
        loader = new FakeImageLoader(7, 3);
        loader->fail = failLoader;
        host.Root()->PutState(kQvxStateImageLoader, loader);
        step = host.Step();
        return step.traces;
    }

    // A variable of level 0 as an object, with the level's run context.
    VASScriptObject* Var(const char* name, VASRunContext** ctx)
    {
        VASScriptTarget* level0 = host.Root()->GetLevel(0);
        *ctx = level0 ? level0->FindParentEnvironment() : nullptr;
        if (!*ctx)
            return nullptr;
        VASVariant value;
        if (!level0->GetMember(**ctx, (*ctx)->GetLookup().Intern(name), &value) ||
            value.GetType() != kVASTypeObject)
            return nullptr;
        return value.GetObject();
    }

    TempDir dir;
    HeadlessHost host;
    HeadlessStep step;
    FakeImageLoader* loader = nullptr;
    bool failLoader = false;
};

TEST_F(VASBitmapDataTest, ExportedImageGivesItsSizeAndRectangle)
{
    const std::vector<std::string> expected = {"100", "50", "(x=0, y=0, width=100, height=50)", "100", "object"};
    EXPECT_EQ(RunFrame2("b = flash.display.BitmapData.loadBitmap('pic'); trace(b.width); trace(b.height); "
                        "trace(b.rectangle.toString()); b.width = 10; trace(b.width); typeof b"),
              expected);
    EXPECT_TRUE(loader->asked.empty()) << "an export name went to the host";

    // What a movie clip draws: the image resource the object holds.
    VASRunContext* ctx = nullptr;
    VASScriptObject* bitmap = Var("b", &ctx);
    ASSERT_NE(bitmap, nullptr);
    QvxResource* image = VAS_GetBitmapImage(bitmap);
    ASSERT_TRUE(QvxBitmapResource::IsImageResource(image));
    EXPECT_EQ(static_cast<QvxBitmapResource*>(image)->GetImageInfo()->GetWidth(), 100u);
    EXPECT_EQ(VAS_GetBitmapImage(nullptr), nullptr);

    // Text fields load their inline images through the same operation.
    VASScriptObject* loaded = VAS_LoadBitmap(*ctx, "pic");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(VAS_GetBitmapImage(loaded), image);
    loaded->ReleaseChecked();
    EXPECT_EQ(VAS_LoadBitmap(*ctx, "clip"), nullptr);
}

TEST_F(VASBitmapDataTest, NamesAreExportsUnlessTheyBeginWithTheHostPrefixInAnyCase)
{
    const std::vector<std::string> expected = {"7", "100", "100", "7", "3", "null", "null", "null", "null"};
    EXPECT_EQ(RunFrame2("trace(flash.display.BitmapData.loadBitmap('IMG://photo.png').width); "
                        "trace(flash.display.BitmapData.loadBitmap('img:/x').width); "
                        "trace(flash.display.BitmapData.loadBitmap(5).width); "
                        "h = flash.display.BitmapData.loadBitmap('imgps://a/b.png'); trace(h.width); trace(h.height); "
                        "trace(flash.display.BitmapData.loadBitmap('snd')); "
                        "trace(flash.display.BitmapData.loadBitmap('clip')); "
                        "trace(flash.display.BitmapData.loadBitmap('http://example.com/pic')); "
                        "flash.display.BitmapData.loadBitmap()"),
              expected);
    EXPECT_EQ(loader->asked, (std::vector<std::string>{"IMG://photo.png", "imgps://a/b.png"}));
}

TEST_F(VASBitmapDataTest, FailingHostLoaderGivesThePlaceholderAndLogsWhy)
{
    failLoader = true;
    const std::vector<std::string> expected = {"57", "36"};
    EXPECT_EQ(RunFrame2("h = flash.display.BitmapData.loadBitmap('img://missing.png'); trace(h.width); h.height"),
              expected);
    const std::vector<std::string> errors = {
        "script warning: Could not load user image \"img://missing.png\" - QvxImageLoader failed or not specified"};
    EXPECT_EQ(step.errors, errors);
}

TEST_F(VASBitmapDataTest, BitmapWithoutImageHasOnlyPlaceholdersAndThePrototypeHasAStub)
{
    const std::vector<std::string> expected = {"object", "undefined", "undefined", "undefined", "undefined"};
    EXPECT_EQ(RunFrame2("z = flash.display.BitmapData(10, 10); trace(typeof z); trace(z.width); trace(z.height); "
                        "trace(z.rectangle); b = flash.display.BitmapData.loadBitmap('pic'); "
                        "p = flash.display.BitmapData.prototype; b.loadBitmap('pic')"),
              expected);
    VASRunContext* ctx = nullptr;
    VASScriptObject* bitmap = Var("z", &ctx);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetObjectType(), int(kVASObjectBitmapData));
    EXPECT_EQ(VAS_GetBitmapImage(bitmap), nullptr);
    VASScriptObject* prototype = Var("p", &ctx);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetObjectType(), int(kVASObjectBitmapData));
    EXPECT_EQ(VAS_GetBitmapImage(prototype), nullptr);
    // The two names are there, read-only, waiting for an image.
    for (const char* name : {"width", "height"})
    {
        VASVariant slot;
        ASSERT_TRUE(bitmap->FindMember(ctx->GetLookup(), ctx->GetLookup().Intern(name), &slot)) << name;
        EXPECT_EQ(slot.GetType(), kVASTypeUnset) << name;
        EXPECT_EQ(slot.GetAttributes(), uint8_t(kVASAttrReadOnly)) << name;
    }
}
