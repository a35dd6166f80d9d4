#include "text/field/QvxScriptTextWork.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
VASScriptRoot* LimitingRoot(VASRunContext& ctx)
{
    VASScriptRoot* root = ctx.GetMovieRoot();
    return root && !root->AreScriptsStopped() ? root : nullptr;
}

QvxTextDocument* DocumentOf(QvxTextFieldInstance* field)
{
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    return view ? view->GetDocument() : nullptr;
}
} // namespace

QvxScriptTextWork::QvxScriptTextWork(VASRunContext& ctx, QvxTextDocument* document)
    : m_root(LimitingRoot(ctx)), m_scope(document, m_root ? this : nullptr)
{
}

QvxScriptTextWork::QvxScriptTextWork(VASRunContext& ctx, QvxTextFieldInstance* field)
    : QvxScriptTextWork(ctx, DocumentOf(field))
{
}

QvxScriptTextWork::~QvxScriptTextWork()
{
    Flush();
}

bool QvxScriptTextWork::Count(uint64_t units)
{
    if (!m_root)
        return false;
    m_pending += units;
    if (m_pending < kChunk)
        return m_root->AreScriptsStopped();
    return Flush();
}

bool QvxScriptTextWork::Flush()
{
    if (!m_root || m_pending == 0)
        return false;
    // The root counts in 32 bits; more than a period at once counts as a period, so a
    // check falls inside it. The check that finds the time spent logs the stop.
    const uint64_t period = VASScriptRoot::kScriptTimeCheckActions;
    const uint32_t counted = uint32_t(m_pending < period ? m_pending : period);
    m_pending = 0;
    return m_root->CountScriptWork(counted);
}
