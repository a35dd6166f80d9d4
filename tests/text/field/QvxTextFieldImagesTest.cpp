#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxStateSet.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeImageLoader.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxTextImage.h"
#include "text/layout/QvxLayoutGlyph.h"
#include "text/layout/QvxLayoutLine.h"

using namespace fieldtest;

namespace
{
// DefineBitsLossless2 of a 32-bit image.
std::vector<uint8_t> LosslessImage(uint16_t id, uint16_t width, uint16_t height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x7F);
    return LosslessArgbBody(id, width, height, pixels);
}

// DefineSound of a few 8-bit mono samples.
std::vector<uint8_t> Sound(uint16_t id)
{
    SwfWriter w;
    w.U16(id);
    w.U8(0x02);
    w.U32(4);
    for (uint8_t sample : {0x80, 0x90, 0x70, 0x80})
        w.U8(sample);
    return w.Take();
}

// A movie with sound support that exports a 20 x 20 image as "pic" and as "img://pic", a
// sound as "snd" and a clip as "clip", and places an HTML field "field"; the host's image
// loader answers 30 x 10 images.
class TextFieldImagesTest : public TextFieldMovieTest
{
protected:
    void SetUp() override
    {
        TextFieldMovieTest::SetUp();
        SwfMovie movie;
        movie.version = 8;
        movie.tags.Add(36, LosslessImage(1, 20, 20), true);
        movie.tags.Add(14, Sound(2));
        clipscript::EmptySprite(movie.tags, 4, 1);
        clipscript::ExportAssets(movie.tags, {{1, "pic"}, {1, "img://pic"}, {2, "snd"}, {4, "clip"}});
        EditTextSpec fieldDef;
        fieldDef.id = 3;
        fieldDef.html = true;
        fieldDef.multiline = true;
        movie.tags.Add(37, EditTextBody(fieldDef));
        clipscript::Place(movie.tags, 1, 3, "field");
        ActionAssembler stop;
        stop.Action(0x07);
        clipscript::DoAction(movie.tags, stop);
        movie.tags.ShowFrame();
        host.keepImages = true;
        sounds = new QvxSoundSupportState(nullptr, 0.1f, 15, 1);
        host.loaderStates.push_back(sounds);
        ASSERT_TRUE(Open(movie));
        loader = new FakeImageLoader(30, 10);
        host.Root()->PutState(kQvxStateImageLoader, loader);
        field = Field();
        ASSERT_NE(field, nullptr);
        VASScriptTarget* level0 = host.Root()->GetLevel(0);
        ctx = level0 ? level0->FindParentEnvironment() : nullptr;
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        for (VASScriptObject* object : made)
            object->ReleaseChecked();
        if (host.Root())
            host.Root()->PutState(kQvxStateImageLoader, nullptr);
        if (loader)
            loader->Release();
        // The movie goes before the sound support it loaded with.
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        if (sounds)
            sounds->Release();
        TextFieldMovieTest::TearDown();
    }

    // The inline images of the field's text, in order.
    std::vector<QvxTextImage*> Images()
    {
        std::vector<QvxTextImage*> out;
        QvxViewDocument* document = field->GetTextView()->GetDocument();
        for (uint32_t i = 0; i < document->GetLength(); ++i)
        {
            QvxCharFormat* format = nullptr;
            QvxParaFormat* para = nullptr;
            if (document->GetFormatsAt(i, &format, &para) && format && format->GetImage())
                out.push_back(format->GetImage());
        }
        return out;
    }

    std::vector<std::string> Warnings()
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& entry : host.Log()->entries)
            if (entry.type == kQvxLogScriptWarning)
                out.push_back(entry.text);
        host.Log()->entries.clear();
        return out;
    }

    VASScriptObject* Keep(VASScriptObject* object)
    {
        if (object)
            made.push_back(object);
        return object;
    }
    VASScriptObject* Bitmap(const char* name) { return Keep(VAS_LoadBitmap(*ctx, name)); }
    VASScriptObject* Object(const std::vector<std::pair<std::string, VASVariant>>& members)
    {
        VASScriptObject* object = Keep(VASScriptObject::Create(*ctx));
        for (const auto& member : members)
            object->SetMember(*ctx, ctx->GetLookup().Intern(member.first.c_str()), member.second, 0);
        return object;
    }
    VASVariant Value(VASScriptObject* object)
    {
        VASVariant v;
        v.SetObject(object);
        return v;
    }
    VASVariant Text(const char* text)
    {
        VASVariant v;
        v.SetAtom(ctx->GetLookup().Intern(text));
        return v;
    }
    VASVariant Number(double n) { return VASVariant(n); }
    // A description with the pattern and the bitmap of "pic".
    VASScriptObject* Description(const char* pattern, const char* id = nullptr)
    {
        std::vector<std::pair<std::string, VASVariant>> members = {{"subString", Text(pattern)},
                                                                   {"image", Value(Bitmap("pic"))}};
        if (id)
            members.push_back({"id", Text(id)});
        return Object(members);
    }
    // Entries of the laid-out lines that show an image.
    uint32_t LaidOutImages()
    {
        QvxTextView* view = field->GetTextView();
        view->Update();
        uint32_t count = 0;
        for (uint32_t i = 0; i < view->GetLines().LineCount(); ++i)
        {
            QvxLayoutLine* line = view->GetLines().PeekLine(i);
            for (uint32_t g = 0; g < line->GetGlyphCount(); ++g)
                if (line->GetGlyphs()[g].flags & QvxLayoutGlyph::kImageRef)
                    ++count;
        }
        return count;
    }
    const QvxImageSubstitution* Substitution(const std::u16string& text)
    {
        return field->GetTextView()->FindImageSubstitution(text.c_str(), uint32_t(text.size()));
    }

    FakeImageLoader* loader = nullptr;
    QvxSoundSupportState* sounds = nullptr;
    QvxTextFieldInstance* field = nullptr;
    VASRunContext* ctx = nullptr;
    std::vector<VASScriptObject*> made;
};

// Sources beginning with "img://" go to the host's loader even where an export has that
// name; other sources are export names. Sizes are the element's or the bitmap's (twips),
// the image stands on its baseline one pixel below the bitmap's bottom and stretches to
// the element's size.
TEST_F(TextFieldImagesTest, ImgSourcesResolveThroughTheLoaderOrTheExportsWithTheirSizeAndPlacement)
{
    struct Row
    {
        const char* html;
        int32_t width, height;   // twips
        float sx, sy, ty;
    };
    const std::vector<Row> rows = {
        // The loader's 30 x 10 image: no stretch, 180 twips above the baseline.
        {"<img src='img://pic'>", 600, 200, 1.0f, 1.0f, -180.0f},
        {"<IMG SRC='IMGPS://pic'>", 600, 200, 1.0f, 1.0f, -180.0f},
        // The exported 20 x 20 bitmap at WIDTH 40: twice as wide, as high as it is.
        {"<img src='pic' width='40'>", 800, 400, 2.0f, 1.0f, -380.0f},
        // HEIGHT 40: placed by the bitmap's own height, then stretched with it.
        {"<img src='pic' height='40'>", 400, 800, 1.0f, 2.0f, -760.0f},
        {"<img src='pic' vspace='2'>", 400, 400, 1.0f, 1.0f, -420.0f},
    };
    for (const Row& row : rows)
    {
        loader->asked.clear();
        field->SetText(row.html, true, true);
        const std::vector<QvxTextImage*> images = Images();
        ASSERT_EQ(images.size(), 1u) << row.html;
        const QvxTextImage* image = images[0];
        EXPECT_NE(image->drawing, nullptr) << row.html;
        EXPECT_EQ(image->width, row.width) << row.html;
        EXPECT_EQ(image->height, row.height) << row.html;
        EXPECT_FLOAT_EQ(image->placement.sx, row.sx) << row.html;
        EXPECT_FLOAT_EQ(image->placement.sy, row.sy) << row.html;
        EXPECT_FLOAT_EQ(image->placement.ty, row.ty) << row.html;
        EXPECT_EQ(loader->asked.size(), row.width == 600 ? 1u : 0u) << row.html;
        EXPECT_EQ(Warnings(), std::vector<std::string>()) << row.html;
    }
}

TEST_F(TextFieldImagesTest, SoundAndClipExportsAreSkippedSilentlyAndUnknownNamesAndFailedHostLoadsWarn)
{
    field->SetText("<img src='snd'><img src='clip'><img src='nothing'>", true, true);
    std::vector<QvxTextImage*> images = Images();
    ASSERT_EQ(images.size(), 3u);
    for (QvxTextImage* image : images)
        EXPECT_EQ(image->drawing, nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>({"ProcessImageTags: can't find a resource for export name 'nothing'\n"}))
        << "the sound and the clip pass without a word";

    // A host image the loader cannot give is told of by the image loading itself, and
    // the field shows the loader's placeholder in its place.
    loader->fail = true;
    field->SetText("<img src='img://gone'>", true, true);
    EXPECT_EQ(Warnings(), std::vector<std::string>(
                              {"Could not load user image \"img://gone\" - QvxImageLoader failed or not specified\n"}));
    EXPECT_EQ(loader->asked, std::vector<std::string>({"img://gone"}));
    ASSERT_EQ(Images().size(), 1u);
    EXPECT_NE(Images()[0]->drawing, nullptr);
}

// Every message names the field and the element's index; a refused description changes
// nothing and the next one is read.
TEST_F(TextFieldImagesTest, EveryDescriptionFailureWarnsWithItsIndexAndTheRestAreAdded)
{
    VASScriptObject* list = Keep(VAS_NewArray(*ctx));
    ASSERT_NE(list, nullptr);
    const std::vector<VASVariant> elements = {
        Value(Object({{"image", Value(Bitmap("pic"))}})),                                // #0 no subString
        Value(Description("abcdefghijklmnop")),                                          // #1 16 units
        Value(Object({{"subString", Text("x")}, {"image", Number(5)}})),                 // #2 no BitmapData
        Number(5),                                                                       // #3 skipped
        Value(Description("abcdefghijklmno")),                                           // #4 15 units: added
        Value(Object({{"subString", Text("y")}, {"image", Value(Bitmap("img://pic"))}})),  // #5 loader image
    };
    for (uint32_t i = 0; i < elements.size(); ++i)
        VAS_ArraySetElementGrow(list, i, elements[i]);
    ASSERT_NE(list->GetObjectType(), kVASObjectPlain);

    EXPECT_FALSE(field->SetImageSubstitutions(*ctx, Value(list))) << "the answer is false even on success";
    EXPECT_EQ(Warnings(),
              std::vector<std::string>(
                  {"field.setImageSubstitutions() failed for #0 element - subString should be specified\n",
                   "field.setImageSubstitutions() failed for #1 element - length of subString should not exceed 15 "
                   "characters\n",
                   "field.setImageSubstitutions() failed for #2 element - 'image' is not specified or not a "
                   "BitmapData\n"}));
    EXPECT_NE(Substitution(u"abcdefghijklmno"), nullptr);
    EXPECT_NE(Substitution(u"y"), nullptr);
    EXPECT_EQ(Substitution(u"x"), nullptr);

    // One object is one description, #0; anything else is the parameter message.
    EXPECT_FALSE(field->SetImageSubstitutions(*ctx, Value(Object({{"subString", Text("z")}}))));
    EXPECT_FALSE(field->SetImageSubstitutions(*ctx, VASVariant()));
    EXPECT_FALSE(field->SetImageSubstitutions(*ctx, Number(3)));
    const std::string parameter =
        "field.setImageSubstitutions() failed: parameter should be either 'null', object or array\n";
    EXPECT_EQ(Warnings(),
              std::vector<std::string>({"field.setImageSubstitutions() failed for #0 element - 'image' is not "
                                        "specified or not a BitmapData\n",
                                        parameter, parameter}));

    // Null clears the table.
    VASVariant null;
    null.SetNull();
    EXPECT_FALSE(field->SetImageSubstitutions(*ctx, null));
    EXPECT_FALSE(field->GetTextView()->HasImageSubstitutions());
    EXPECT_EQ(Warnings(), std::vector<std::string>());
}

// The image's size and placement follow the optional members, in pixels.
TEST_F(TextFieldImagesTest, SubstitutionImageTakesSizeAndBaselineFromTheDescription)
{
    struct Row
    {
        std::vector<std::pair<std::string, double>> members;
        int32_t width, height;
        float baseLineX, baseLineY;
        float sx, sy, tx, ty;
    };
    // The bitmap is 20 x 20 pixels: 400 twips a side.
    const std::vector<Row> rows = {
        {{}, 400, 400, 0.0f, 380.0f, 1.0f, 1.0f, 0.0f, -380.0f},
        {{{"width", 40}, {"height", 10}}, 800, 200, 0.0f, 380.0f, 2.0f, 0.5f, 0.0f, -190.0f},
        {{{"baseLineX", 2}, {"baseLineY", 5}}, 400, 400, 40.0f, 100.0f, 1.0f, 1.0f, -40.0f, -100.0f},
    };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const std::string pattern = "p" + std::to_string(i);
        std::vector<std::pair<std::string, VASVariant>> members = {{"subString", Text(pattern.c_str())},
                                                                   {"image", Value(Bitmap("pic"))}};
        for (const auto& m : rows[i].members)
            members.push_back({m.first, Number(m.second)});
        field->SetImageSubstitutions(*ctx, Value(Object(members)));
        const std::u16string wide(pattern.begin(), pattern.end());
        const QvxImageSubstitution* entry = Substitution(wide);
        ASSERT_NE(entry, nullptr) << pattern;
        const QvxTextImage* image = entry->image;
        EXPECT_NE(image->drawing, nullptr);
        EXPECT_EQ(image->width, rows[i].width) << pattern;
        EXPECT_EQ(image->height, rows[i].height) << pattern;
        EXPECT_FLOAT_EQ(image->baseLineX, rows[i].baseLineX) << pattern;
        EXPECT_FLOAT_EQ(image->baseLineY, rows[i].baseLineY) << pattern;
        EXPECT_FLOAT_EQ(image->placement.sx, rows[i].sx) << pattern;
        EXPECT_FLOAT_EQ(image->placement.sy, rows[i].sy) << pattern;
        EXPECT_FLOAT_EQ(image->placement.tx, rows[i].tx) << pattern;
        EXPECT_FLOAT_EQ(image->placement.ty, rows[i].ty) << pattern;
    }
    EXPECT_EQ(Warnings(), std::vector<std::string>());
}

// An id files the image; updating it with null removes every substitution that shows the
// image and the id, once: a second update finds nothing. A BitmapData replaces the
// drawing and keeps size and placement.
TEST_F(TextFieldImagesTest, UpdateWithNullRemovesEveryOccurrenceOnceAndABitmapReplacesTheDrawing)
{
    field->SetText("aa-cc-aa", false, true);
    field->SetImageSubstitutions(*ctx, Value(Description("aa", "smile")));
    field->SetImageSubstitutions(*ctx, Value(Description("cc", "other")));
    EXPECT_EQ(LaidOutImages(), 3u) << "both occurrences of aa and the one of cc";
    QvxTextImage* smile = field->FindImageById("smile");
    ASSERT_NE(smile, nullptr);
    ASSERT_NE(Substitution(u"aa"), nullptr);
    EXPECT_EQ(Substitution(u"aa")->image, smile);

    VASVariant args[2];
    args[0] = Text("smile");
    VASVariant loaded = Value(Bitmap("img://pic"));
    args[1] = loaded;
    const QvxPathStyledShape* before = smile->drawing;
    const int32_t width = smile->width;
    EXPECT_FALSE(field->UpdateImageSubstitution(*ctx, args, 2));
    EXPECT_NE(smile->drawing, before) << "a new drawing of the loaded bitmap";
    EXPECT_EQ(smile->width, width) << "the size stays";

    EXPECT_FALSE(field->UpdateImageSubstitution(*ctx, args, 1)) << "only the id: nothing";
    EXPECT_NE(field->FindImageById("smile"), nullptr);

    args[1].SetNull();
    EXPECT_FALSE(field->UpdateImageSubstitution(*ctx, args, 2));
    EXPECT_EQ(Substitution(u"aa"), nullptr);
    EXPECT_EQ(field->FindImageById("smile"), nullptr);
    EXPECT_NE(Substitution(u"cc"), nullptr) << "other images stay";
    EXPECT_EQ(LaidOutImages(), 1u) << "every occurrence of aa is text again";
    // Once more: the id is gone, nothing happens.
    EXPECT_FALSE(field->UpdateImageSubstitution(*ctx, args, 2));
    EXPECT_NE(Substitution(u"cc"), nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>());
}
} // namespace
