// A text view made without a format pool lets its document make one; resetting the view
// must hand that pool to the new document rather than the freed one.

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"

namespace
{
class QvxTextViewResetTest : public KernelTest
{
};
}  // namespace

TEST_F(QvxTextViewResetTest, ResetKeepsTheDocumentsOwnPoolAlive)
{
    QvxTextView* view = new QvxTextView(nullptr, nullptr, nullptr);
    QvxFormatPool* pool = view->GetDocument()->GetFormatPool();
    ASSERT_NE(pool, nullptr);
    view->SetText("abc", 3);
    view->Reset();
    EXPECT_EQ(view->GetDocument()->GetFormatPool(), pool) << "the new document shares the pool";
    view->SetText("de", 2);
    EXPECT_STREQ(view->GetDocument()->GetText().ToCStr(), "de");
    view->Release();
}
