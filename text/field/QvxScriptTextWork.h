#pragma once

#include <cstdint>

#include "text/document/QvxTextWork.h"

class QvxTextDocument;
class QvxTextFieldInstance;
class VASRunContext;
class VASScriptRoot;

// The text work of one script call on a text field (a member read or write, a method) or
// on a document a native makes: while it lives, the document counts on the script time
// of the movie, as the script natives' loops do, so a script calling text operations in
// a loop is stopped as soon as a plain loop of the same time, and an HTML import that
// runs past the time ends early. Work is handed to the movie root in chunks, and what is
// left when the call ends. A call made while the movie's scripts are stopped (the host's
// own) is not limited.
class QvxScriptTextWork : public QvxTextWorkMeter
{
public:
    QvxScriptTextWork(VASRunContext& ctx, QvxTextDocument* document);
    // On the field's document (none for a null field).
    QvxScriptTextWork(VASRunContext& ctx, QvxTextFieldInstance* field);
    ~QvxScriptTextWork();
    QvxScriptTextWork(const QvxScriptTextWork&) = delete;
    QvxScriptTextWork& operator=(const QvxScriptTextWork&) = delete;

    bool Count(uint64_t units) override;

private:
    // Units gathered before the root counts them.
    static constexpr uint64_t kChunk = 4096;
    bool Flush();

    VASScriptRoot* m_root;
    uint64_t m_pending = 0;
    QvxTextWorkScope m_scope;
};
