/*
 * Fills and searches the hash tables that lead from ids, export names and labels to handles and
 * frame indices, and reads frame numbers out of text. AddExport fills two tables, one for each
 * direction, so that a handle's word leads back to its name. A failed lookup answers false or null
 * and leaves the output untouched.
 */
#include "loader/movie/QvxMovieResourceTables.h"

#include <cmath>

bool QvxMovieResourceTables::AddHandle(uint32_t id, const QvxResourceHandle& handle)
{
    return m_ids.Set(id, handle);
}

bool QvxMovieResourceTables::HandleById(QvxResourceHandle* out, uint32_t id) const
{
    const QvxResourceHandle* handle = m_ids.Find(id);
    if (!handle)
        return false;
    *out = *handle;
    return true;
}

bool QvxMovieResourceTables::AddExport(const char* name, const QvxResourceHandle& handle)
{
    if (!name)
        return false;
    if (!m_exports.Set(VStringInOwnerHeap(name), handle))
        return false;
    // Finds the entry again to reach the key the table holds, not the caller's string.
    int32_t index = m_exports.FindIndex(name);
    if (index < 0)
        return false;
    // The stored key: after a replacement it keeps the spelling of the first export.
    return m_exportNames.Set(handle.GetWord(), m_exports.EntryAt(uint32_t(index)).key);
}

const QvxResourceHandle* QvxMovieResourceTables::FindExport(const char* name) const
{
    return name ? m_exports.Find(name) : nullptr;
}

const VString* QvxMovieResourceTables::ExportNameOf(uintptr_t handleWord) const
{
    return m_exportNames.Find(handleWord);
}

bool QvxMovieResourceTables::LabelFrame(const char* label, uint32_t frame)
{
    if (!label)
        return false;
    return m_labels.Set(VStringInOwnerHeap(label), frame);
}

void QvxMovieResourceTables::Clear()
{
    m_labels.Clear();
    m_exportNames.Clear();
    m_exports.Clear();
    m_ids.Clear();
}

int Qvx_ParseFrameNumber(const char* text, uint32_t* frame)
{
    bool digitSeen = false;
    // This pass only sorts out labels: "12a" or "1-2" gives 0 and may still be found as a label.
    for (const char* p = text; *p; ++p)
    {
        char c = *p;
        if (c >= '0' && c <= '9')
            digitSeen = true;
        else if ((c == '+' || c == '-') && !digitSeen)
            continue;
        else if (c == ' ' || c == '\t')
            continue;
        else
            return 0;
    }
    const char* end = text;
    double value = VString::StringToDouble(text, &end);
    if (end == text || *end != '\0')
        return -1;
    // Frame numbers count from 1; what lies outside the frame range gives no frame.
    double index = std::trunc(value) - 1.0;
    // The negated test also turns away NaN. "5" gives index 4, while "0" gives -1 and is refused.
    if (!(index >= 0.0 && index < 4294967295.0))
        return -1;
    *frame = uint32_t(index);
    return 1;
}
