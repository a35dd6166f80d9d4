/*
 * Checks when two cache keys for image files count as the same and what a key keeps alive. Keys
 * made from separate but equal file infos must match and hash alike, while a change of opener,
 * maker, heap, format or letter case must tell them apart. Reference counts at the end show that
 * cleared keys let go of the opener and the maker.
 */
#include "loader/image/QvxImageFileInfo.h"

#include <gtest/gtest.h>

#include "loader/image/QvxImageMaker.h"
#include "loader/loading/QvxFileOpener.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxImageFileInfoTest : public KernelTest
{
};

TEST_F(QvxImageFileInfoTest, KeysAreEqualOnlyForTheSameFileFormatStatesAndHeap)
{
    QvxFileOpener* opener = new QvxFileOpener();
    QvxFileOpener* otherOpener = new QvxFileOpener();
    QvxImageMaker* maker = new QvxImageMaker(true);
    QvxImageMaker* otherMaker = new QvxImageMaker(true);
    VMemoryHeap* heap = VMemory::GlobalHeap;
    VHeapDesc desc;
    VMemoryHeap* otherHeap = VMemory::GlobalHeap->CreateChildHeap("OtherImages", desc);
    ASSERT_NE(otherHeap, nullptr);

    auto info = [](const char* url, uint32_t format) {
        return new QvxImageFileInfo(format, nullptr, url, "", 0, 0, 1, 1);
    };
    QvxImageFileInfo* base = info("dir/a.tga", 13);
    QvxImageFileInfo* same = info("dir/a.tga", 13);
    QvxImageFileInfo* otherFormat = info("dir/a.tga", 14);
    QvxImageFileInfo* otherCase = info("dir/A.tga", 13);

    QvxCacheKey key = QvxImageFileKey::Make(base, opener, maker, heap);
    ASSERT_FALSE(key.IsEmpty());
    EXPECT_EQ(key.KeyKind(), uint32_t(kQvxKeyFile));
    EXPECT_STREQ(key.FileName(), "dir/a.tga");

    // Made from another info object with the same contents, so equality cannot rest on the info's
    // address. Equal keys must also hash alike, or a hashed lookup would miss them.
    QvxCacheKey equal = QvxImageFileKey::Make(same, opener, maker, heap);
    EXPECT_TRUE(key.Equals(equal));
    EXPECT_TRUE(equal.Equals(key));
    EXPECT_EQ(key.Hash(), equal.Hash());

    {
        // Most entries change one ingredient of the key. The last two are a movie key for the same
        // URL and an empty key. The inner block destroys the array before the reference counts are
        // checked.
        const QvxCacheKey different[] = {
            QvxImageFileKey::Make(same, otherOpener, maker, heap),
            QvxImageFileKey::Make(same, opener, otherMaker, heap),
            QvxImageFileKey::Make(same, opener, maker, otherHeap),
            QvxImageFileKey::Make(otherFormat, opener, maker, heap),
            QvxImageFileKey::Make(otherCase, opener, maker, heap),
            QvxCacheKey::MakeMovieKey("dir/a.tga", 0, opener, maker, nullptr),
            QvxCacheKey(),
        };
        for (const QvxCacheKey& other : different)
        {
            EXPECT_FALSE(key.Equals(other));
            EXPECT_FALSE(other.Equals(key));
        }
    }

    base->Release();
    same->Release();
    otherFormat->Release();
    otherCase->Release();
    // The keys hold what they name.
    EXPECT_STREQ(key.FileName(), "dir/a.tga");
    key.Clear();
    equal.Clear();
    // The one reference left is the test's own.
    EXPECT_EQ(opener->GetRefCount(), 1);
    EXPECT_EQ(maker->GetRefCount(), 1);
    opener->Release();
    otherOpener->Release();
    maker->Release();
    otherMaker->Release();
    otherHeap->Release();
}
}
