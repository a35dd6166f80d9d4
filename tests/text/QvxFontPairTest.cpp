/*
 * Checks that Qvx_ReleaseFontPair gives up the references a pair holds, clears its entries, and
 * accepts null entries and a null pair.
 */
#include "text/QvxFontPair.h"

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "tests/text/TextTestFonts.h"

namespace
{
class QvxFontPairTest : public KernelTest
{
};
} // namespace

// Each entry loses the pair's reference once; the emptied pair can be released again.
TEST_F(QvxFontPairTest, ReleasesBothEntriesOnceAndSkipsNulls)
{
    QvxFontResource* font = NewTestFontResource("Arial");
    QvxFontResource* source = NewTestFontResource("Library");
    // The pair takes over this extra reference. The test keeps its own, so the fonts outlive the
    // pair and their counts can still be read.
    font->AddRef();
    source->AddRef();
    QvxFontPair pair{font, source};
    Qvx_ReleaseFontPair(&pair);
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(pair.second, nullptr);
    EXPECT_EQ(font->GetRefCount(), 1);
    EXPECT_EQ(source->GetRefCount(), 1);
    Qvx_ReleaseFontPair(&pair);
    EXPECT_EQ(font->GetRefCount(), 1);

    font->AddRef();
    QvxFontPair half{nullptr, font};
    Qvx_ReleaseFontPair(&half);
    EXPECT_EQ(font->GetRefCount(), 1);
    Qvx_ReleaseFontPair(nullptr);
    font->Release();
    source->Release();
}
