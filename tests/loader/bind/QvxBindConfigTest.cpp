#include "loader/bind/QvxBindConfig.h"

#include <gtest/gtest.h>

#include "loader/image/QvxImageMaker.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxStateSet.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxBindConfigTest : public KernelTest
{
};

// A bare state under any id.
class PlainState : public QvxState
{
public:
    explicit PlainState(uint32_t id) : QvxState(id) {}
};

TEST_F(QvxBindConfigTest, NineStatesAreCapturedInTheirOrderWithParentFallback)
{
    QvxStateStore* parent = new QvxStateStore();
    QvxStateStore* store = new QvxStateStore(parent);
    QvxFileOpener* opener = new QvxFileOpener();
    store->PutState(0, opener);
    PlainState* images = new PlainState(kQvxStateImagePacking);
    parent->PutState(0, images);
    PlainState* unrelated = new PlainState(kQvxStateLog);
    store->PutState(0, unrelated);
    QvxImageMaker* maker = new QvxImageMaker(true);
    parent->PutState(0, maker);

    QvxBindConfig* config = new QvxBindConfig(store);
    EXPECT_EQ(config->GetFileOpener(), opener);
    EXPECT_EQ(config->GetImagePacking(), images);
    EXPECT_EQ(config->GetImageMaker(), maker);
    EXPECT_EQ(config->GetState(2), maker);
    EXPECT_EQ(config->GetState(8), images);
    EXPECT_EQ(config->GetStateById(kQvxStateImagePacking), images);
    EXPECT_EQ(config->GetStateById(kQvxStateLog), nullptr);
    for (uint32_t i : {1, 3, 4, 5, 6, 7})
        EXPECT_EQ(config->GetState(i), nullptr) << i;
    EXPECT_EQ(config->GetState(9), nullptr);
    // The store's, the config's and the test's references.
    EXPECT_EQ(opener->GetRefCount(), 3);

    QvxBindConfig* copy = new QvxBindConfig(*config);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(opener->GetRefCount(), 4);
    EXPECT_EQ(images->GetRefCount(), 4);
    VRefCounted* states[QvxBindConfig::kStateCount];
    copy->CopyStates(states);
    EXPECT_EQ(states[0], opener);
    EXPECT_EQ(states[8], images);
    config->Release();
    copy->Release();
    EXPECT_EQ(opener->GetRefCount(), 2);
    EXPECT_EQ(images->GetRefCount(), 2);

    delete store;
    delete parent;
    opener->Release();
    images->Release();
    unrelated->Release();
    maker->Release();
}

TEST_F(QvxBindConfigTest, ConfigWithoutStateSetHoldsNothing)
{
    QvxBindConfig* config = new QvxBindConfig(nullptr);
    for (uint32_t i = 0; i < QvxBindConfig::kStateCount; ++i)
        EXPECT_EQ(config->GetState(i), nullptr);
    config->Release();
}
}
