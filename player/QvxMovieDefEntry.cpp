#include "player/QvxMovieDefEntry.h"

#include <new>

#include "fonts/QvxFontResolver.h"
#include "loader/bind/QvxBindData.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"

QvxMovieDefEntry* QvxMovieDefEntry::Acquire(QvxMovieRoot* root, QvxMovieDefinition* definition, bool foreign)
{
    if (!root)
        return nullptr;
    QvxMovieDefEntry* last = nullptr;
    for (QvxMovieDefEntry* e = root->GetMovieDefEntries(); e; e = e->m_next)
    {
        if (e->m_definition == definition && e->m_foreign == foreign)
        {
            e->AddRef();
            return e;
        }
        last = e;
    }
    QvxMovieDefEntry* entry = new (root->GetHeap()) QvxMovieDefEntry(root, definition, foreign);
    if (!entry)
        return nullptr;
    if (last)
    {
        last->m_next = entry;
        entry->m_previous = last;
    }
    else
        root->SetMovieDefEntries(entry);
    return entry;
}

QvxMovieDefEntry::QvxMovieDefEntry(QvxMovieRoot* root, QvxMovieDefinition* definition, bool foreign)
    : m_root(root), m_definition(definition), m_foreign(foreign)
{
    if (m_definition)
    {
        m_definition->AddRef();
        QvxMovieData* movie = m_definition->MovieData();
        if (!foreign && movie && movie->LoadData())
            m_framesLoaded = movie->LoadData()->LoadedFrameCount();
        // What has been read so far: the whole file once the movie is complete, so a
        // movie that is never reported as loading still counts its bytes as loaded.
        if (QvxBindData* bind = m_definition->BindData())
            m_bytesLoaded = bind->BytesBound();
    }
    // Without a resolver texts of the movie fall back to their parent's; nothing else
    // depends on it.
    m_fontResolver = new (root->GetHeap()) QvxFontResolver(definition, root->GetFontSources());
}

QvxMovieDefEntry::~QvxMovieDefEntry()
{
    Detach();
    if (m_fontResolver)
        m_fontResolver->Release();
    if (m_definition)
        m_definition->Release();
}

void QvxMovieDefEntry::Detach()
{
    if (m_root)
    {
        if (m_previous)
            m_previous->m_next = m_next;
        else if (m_root->GetMovieDefEntries() == this)
            m_root->SetMovieDefEntries(m_next);
        if (m_next)
            m_next->m_previous = m_previous;
    }
    m_root = nullptr;
    m_next = nullptr;
    m_previous = nullptr;
}
