// The text of a movie interns its formats in the movie's one pool: the fields' documents,
// TextFormat.getTextExtent's measuring view; a field made without a movie keeps a pool of
// its own.

#include <gtest/gtest.h>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/field/QvxTextFieldCharacterDef.h"

using namespace fieldtest;

namespace
{
class MovieFormatPoolTextTest : public TextFieldMovieTest
{
protected:
    QvxFormatPool* MoviePool() { return QvxFormatPool::OfMovie(host.Root()); }

    static QvxFormatPool* PoolOf(QvxTextFieldInstance* field)
    {
        return field->GetTextView()->GetDocument()->GetFormatPool();
    }

    static void FormatsAt(QvxTextFieldInstance* field, uint32_t position, QvxCharFormat** c, QvxParaFormat** p)
    {
        ASSERT_TRUE(field->GetTextView()->GetDocument()->GetFormatsAt(position, c, p));
        ASSERT_NE(*c, nullptr);
        ASSERT_NE(*p, nullptr);
    }
};

TEST_F(MovieFormatPoolTextTest, TwoFieldsOfOneMovieInternEqualFormatsOnceInTheMoviePool)
{
    EditTextSpec first;
    first.id = 1;
    first.color = 0x336699FFu;
    first.text = "same words";
    EditTextSpec second = first;
    second.id = 2;
    second.yMin = 500;
    second.yMax = 900;
    Frame frame;
    frame.fields = {{first, "a"}, {second, "b"}};
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* a = Field("a");
    QvxTextFieldInstance* b = Field("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    QvxFormatPool* pool = MoviePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(PoolOf(a), pool) << "the field made a pool of its own instead of using the movie's";
    EXPECT_EQ(PoolOf(b), pool);

    QvxCharFormat* charA = nullptr;
    QvxParaFormat* paraA = nullptr;
    QvxCharFormat* charB = nullptr;
    QvxParaFormat* paraB = nullptr;
    FormatsAt(a, 0, &charA, &paraA);
    FormatsAt(b, 0, &charB, &paraB);
    ASSERT_EQ(*charA, *charB) << "the two fields were meant to have equal formats";
    EXPECT_EQ(charA, charB) << "equal character formats of two fields are two copies";
    EXPECT_EQ(paraA, paraB) << "equal paragraph formats of two fields are two copies";

    // Text set from outside goes through the same pool: a third equal run adds nothing.
    const uint32_t count = pool->CharFormatCount();
    b->SetText("other words", false, true);
    FormatsAt(b, 0, &charB, &paraB);
    EXPECT_EQ(charB, charA);
    EXPECT_EQ(pool->CharFormatCount(), count);
}

TEST_F(MovieFormatPoolTextTest, RootPurgeDropsOnlyFormatsNoFieldHolds)
{
    EditTextSpec fieldDef;
    fieldDef.color = 0x804020FFu;
    fieldDef.text = "held";
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxFormatPool* pool = MoviePool();
    ASSERT_EQ(PoolOf(field), pool);

    QvxCharFormat* fieldChar = nullptr;
    QvxParaFormat* fieldPara = nullptr;
    FormatsAt(field, 0, &fieldChar, &fieldPara);
    const int32_t fieldCharRefs = fieldChar->GetRefCount();

    // A format only the pool holds, as one the field dropped when its text changed.
    QvxCharFormat loose(pool->Heap());
    loose.SetColor(0xFF0A0B0Cu);
    loose.SetBold(true);
    QvxCharFormat* pooled = pool->GetCharFormat(loose);
    ASSERT_NE(pooled, nullptr);
    pooled->Release();

    host.Root()->PurgeFormatPool();
    EXPECT_EQ(fieldChar->GetRefCount(), fieldCharRefs) << "the field's format lost the pool's reference";
    // The loose format went: interning its twin adds one to the set.
    const uint32_t count = pool->CharFormatCount();
    QvxCharFormat* twin = pool->GetCharFormat(loose);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(pool->CharFormatCount(), count + 1) << "the purge kept a format only the pool held";
    twin->Release();
    QvxCharFormat* again = pool->GetCharFormat(*fieldChar);
    EXPECT_EQ(again, fieldChar) << "the field's format is no longer the pooled one";
    if (again)
        again->Release();
    QvxParaFormat* againPara = pool->GetParaFormat(*fieldPara);
    EXPECT_EQ(againPara, fieldPara);
    if (againPara)
        againPara->Release();
    EXPECT_EQ(Text(field), "held");
}

TEST_F(MovieFormatPoolTextTest, GetTextExtentMeasuresWithTheMoviePool)
{
    // Frame 1 lets the test see the pool before; frame 2 measures at a size no other text
    // of the movie has, so its formats are new to the pool.
    Frame quiet;
    Frame measuring;
    measuring.hasScript = true;
    ActionAssembler& a = measuring.script;
    a.Push({Item::String("f"), Item::Int(0), Item::String("TextFormat")});
    a.Action(0x40);  // NewObject
    a.SetVariable();
    clipscript::Assign(a, "f.size", clipscript::Value(Item::Int(37)));
    a.Push({Item::String("e")});
    clipscript::Call(a, "f", "getTextExtent", {Item::String("measure me")});
    a.SetVariable();
    clipscript::TracePath(a, "e.width");
    ASSERT_TRUE(Play({quiet, measuring}));

    QvxFormatPool* pool = MoviePool();
    ASSERT_NE(pool, nullptr);
    // The heap passing its limit purges the pool; a limit far off keeps what is added.
    host.Root()->GetMemoryContext()->ResetLimit(size_t(1) << 40);
    const uint32_t before = pool->CharFormatCount();
    const HeadlessStep step = host.Step();
    ASSERT_EQ(step.traces.size(), 1u);
    EXPECT_NE(step.traces[0], "undefined") << "getTextExtent gave no extent";
    EXPECT_GT(pool->CharFormatCount(), before) << "the measuring view interned its formats in a pool of its own";
}

// Fuzz targets and tools make fields without a movie: such a field still gets a pool, of
// its own, even while a movie plays beside it.
TEST_F(MovieFormatPoolTextTest, FieldWithoutMovieKeepsAPoolOfItsOwn)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxFormatPool* moviePool = MoviePool();
    ASSERT_NE(moviePool, nullptr);

    QvxTextFieldCharacterDef* definition = new QvxTextFieldCharacterDef;
    definition->SetDynamicDefaults();
    QvxCharacter* made = definition->MakeInstance(nullptr, 7, nullptr);
    ASSERT_NE(made, nullptr);
    QvxTextFieldInstance* alone = static_cast<QvxTextFieldInstance*>(made->AsScriptCharacter());
    QvxFormatPool* own = PoolOf(alone);
    EXPECT_NE(own, nullptr);
    EXPECT_NE(own, moviePool) << "a field outside the movie interned into the movie's pool";
    alone->SetText("alone", false, true);
    EXPECT_EQ(Text(alone), "alone");
    QvxCharFormat* c = nullptr;
    QvxParaFormat* p = nullptr;
    FormatsAt(alone, 0, &c, &p);
    made->Release();
    definition->Release();
}
} // namespace
