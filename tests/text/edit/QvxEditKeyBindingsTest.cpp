/*
 * Tests the map from keys and held modifiers to edit actions. A lookup walks the bindings of one
 * key in their stored order and takes the first whose modifiers are all held, ignoring extra ones,
 * so the order among a key's bindings decides which wins. The tests cover the default map, its
 * order, bindings added by a host, and the copy of the map that a loader core keeps beside its
 * clipboard.
 */
#include <gtest/gtest.h>

#include "loader/loading/QvxLoaderCore.h"
#include "loader/states/QvxStateSet.h"
#include "tests/support/KernelFixture.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"

namespace
{
class QvxEditKeyBindingsTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_keys = QvxEditKeyBindings::CreateDefault();
        // If this fails the test body is skipped, but TearDown still runs, which is why it checks
        // for null.
        ASSERT_NE(m_keys, nullptr);
    }
    void TearDown() override
    {
        if (m_keys)
            m_keys->Release();
        KernelTest::TearDown();
    }
    // Turns "no binding found" into 0 so that table rows can compare plain numbers; this works as
    // long as no real action has the value 0.
    int32_t ActionOf(int32_t key, uint32_t modifiers, bool release) const
    {
        const QvxEditKeyBinding* binding = m_keys->Find(key, modifiers, release);
        return binding ? binding->action : 0;
    }

    QvxEditKeyBindings* m_keys = nullptr;
};

constexpr uint32_t kShift = QvxEditKeyBindings::kShift;
constexpr uint32_t kCtrl = QvxEditKeyBindings::kCtrl;

TEST_F(QvxEditKeyBindingsTest, DefaultMapFindsTheMostSpecificBindingHeld)
{
    struct Row
    {
        const char* what;
        int32_t key;
        uint32_t modifiers;
        bool release;
        int32_t action;  // 0: no binding
    };
    // The rows come in contrasts. Home with Ctrl goes to the start of the text and without it to
    // the start of the line, while an added Shift changes neither. For Delete, Shift is part of a
    // binding of its own, so holding it selects the cut. Press and release are looked up
    // separately, and a modifier bit that no binding asks for, such as 0x80, does no harm.
    const Row rows[] = {
        {"Ctrl+Home", 36, kCtrl, false, kQvxEditTextStart},
        {"Home", 36, 0, false, kQvxEditLineStart},
        {"Ctrl+Shift+Home (Shift is extra)", 36, kCtrl | kShift, false, kQvxEditTextStart},
        {"Shift+Home (Shift is extra)", 36, kShift, false, kQvxEditLineStart},
        {"Ctrl+End", 35, kCtrl, false, kQvxEditTextEnd},
        {"Shift+Insert", 45, kShift, false, kQvxEditPaste},
        {"Ctrl+Insert", 45, kCtrl, false, kQvxEditCopy},
        {"Insert alone", 45, 0, false, 0},
        {"Shift pressed", 16, kShift, false, kQvxEditStartExtending},
        {"Shift released", 16, 0, true, kQvxEditStopExtending},
        {"a plain key on release", 37, 0, true, 0},
        {"Delete", 46, 0, false, kQvxEditDeleteForward},
        {"Shift+Delete", 46, kShift, false, kQvxEditCut},
        {"Ctrl+Page Down", 34, kCtrl, false, kQvxEditLastVisible},
        {"C without Ctrl", 67, 0, false, 0},
        {"Ctrl+V with the field's 0x80 bit", 86, kCtrl | 0x80, false, kQvxEditPaste},
        {"Ctrl+X", 88, kCtrl, false, kQvxEditCut},
        {"Ctrl+A", 65, kCtrl, false, kQvxEditSelectAll},
        {"Enter", 13, 0, false, kQvxEditNewParagraph},
        {"Backspace", 8, 0, false, kQvxEditDeleteBackward},
        {"a key below every binding", 1, 0, false, 0},
        {"a key above every binding", 200, kCtrl | kShift, false, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ActionOf(row.key, row.modifiers, row.release), row.action) << row.what;
}

TEST_F(QvxEditKeyBindingsTest, DefaultMapHoldsTwentyFourBindingsSortedByKey)
{
    ASSERT_EQ(m_keys->Count(), QvxEditKeyBindings::kDefaultCount);
    // Compares neighbours, starting at 1 so that `i - 1` is valid. Equal keys are allowed, since
    // one key may have several bindings.
    for (uint32_t i = 1; i < m_keys->Count(); ++i)
        EXPECT_LE(m_keys->At(i - 1).virtualKey, m_keys->At(i).virtualKey) << "at " << i;
    // Among one key's bindings the one added last comes first: Shift+Insert before
    // Ctrl+Insert, and the Shift release before the press.
    uint32_t insert = 0;
    // The bound is tested first, so a map without the key ends the search at Count() instead of
    // reading past it.
    while (insert < m_keys->Count() && m_keys->At(insert).virtualKey != 45)
        ++insert;
    // Both entries read below must exist; the ASSERT stops the test before an index out of range.
    ASSERT_LT(insert + 1, m_keys->Count());
    EXPECT_EQ(m_keys->At(insert).action, kQvxEditPaste);
    EXPECT_EQ(m_keys->At(insert + 1).action, kQvxEditCopy);
}

TEST_F(QvxEditKeyBindingsTest, HostBindingAddedLaterIsFoundBeforeTheDefault)
{
    QvxEditKeyBinding mine;
    mine.action = 99;
    mine.virtualKey = 67;
    // The same key and modifier as the default copy binding, so both match and only their order
    // decides.
    mine.modifiers = int32_t(kCtrl);
    ASSERT_TRUE(m_keys->Add(mine));
    EXPECT_EQ(ActionOf(67, kCtrl, false), 99);
    EXPECT_EQ(ActionOf(45, kCtrl, false), kQvxEditCopy) << "the other copy key keeps its binding";
    // A binding that asks for more than is held is passed over for the next of its key.
    QvxEditKeyBinding both;
    both.action = 98;
    both.virtualKey = 36;
    both.modifiers = int32_t(kCtrl | kShift);
    // Goes ahead of the default Home bindings. With Ctrl and Shift held it now wins, where the
    // default map gave the start of the text; with Ctrl alone its Shift is missing, so the search
    // goes on to the default Ctrl+Home.
    ASSERT_TRUE(m_keys->Add(both));
    EXPECT_EQ(ActionOf(36, kCtrl | kShift, false), 98);
    EXPECT_EQ(ActionOf(36, kCtrl, false), kQvxEditTextStart);
}

TEST_F(QvxEditKeyBindingsTest, LoaderCoreKeepsAClipboardAndTheDefaultKeyMap)
{
    QvxLoaderCore* core = new QvxLoaderCore(nullptr, false);
    // Each Fetch gives the caller a reference of its own, which is released at the end apart from
    // the core's.
    QvxClipboardState* clipboard = core->StateStore()->Fetch<QvxClipboardState>(kQvxStateClipboard);
    QvxEditKeyBindings* keys = core->StateStore()->Fetch<QvxEditKeyBindings>(kQvxStateEditKeyBindings);
    ASSERT_NE(clipboard, nullptr);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(clipboard->GetStateId(), uint32_t(kQvxStateClipboard));
    EXPECT_EQ(keys->GetStateId(), uint32_t(kQvxStateEditKeyBindings));
    EXPECT_EQ(keys->Count(), QvxEditKeyBindings::kDefaultCount);
    EXPECT_EQ(clipboard->GetTextLength(), 0u);
    EXPECT_EQ(clipboard->GetStyledText(), nullptr) << "no document until a styled copy";
    // Each core has states of its own.
    QvxLoaderCore* other = new QvxLoaderCore(nullptr, false);
    QvxClipboardState* otherClipboard = other->StateStore()->Fetch<QvxClipboardState>(kQvxStateClipboard);
    EXPECT_NE(otherClipboard, clipboard);
    // The check above would also pass for a null pointer, so the release has to test for it.
    if (otherClipboard)
        otherClipboard->Release();
    other->Release();
    keys->Release();
    clipboard->Release();
    core->Release();
}
} // namespace
