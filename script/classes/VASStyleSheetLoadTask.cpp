/*
 * Loads a CSS file in two steps that share one buffer. The load step fills the buffer with the
 * whole file or leaves it null, and reports nothing itself. The completion step parses whatever is
 * there, frees it and broadcasts the outcome, so a missing buffer is how a failed read reaches the
 * script. The two steps must not overlap, since nothing here locks the buffer.
 */
#include "script/classes/VASStyleSheetLoadTask.h"

#include <cstring>

#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/loading/QvxFileOpener.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/vm/VASRunContext.h"
#include "text/html/QvxStyleTable.h"

VASStyleSheetLoadTask::~VASStyleSheetLoadTask()
{
    FreeBuffer();
}

// Leaves the task as if nothing had been loaded, so it may be called repeatedly and before each
// new fill.
void VASStyleSheetLoadTask::FreeBuffer()
{
    if (m_buffer)
        VMemory::GlobalHeap->Free(m_buffer);
    m_buffer = nullptr;
    m_size = 0;
    m_wide = false;
}

namespace
{
// A zeroed block of size + 4 bytes: whatever the text's width, its terminator and the
// unit after it lie inside the block.
uint8_t* NewBuffer(size_t size)
{
    uint8_t* buffer = static_cast<uint8_t*>(VMemory::GlobalHeap->Alloc(size + 4));
    if (buffer)
        std::memset(buffer, 0, size + 4);
    return buffer;
}
}  // namespace

bool VASStyleSheetLoadTask::SetBytes(const void* bytes, size_t size)
{
    // The old buffer goes before the checks, so a rejected call leaves no earlier text behind to
    // be parsed.
    FreeBuffer();
    if (!bytes || size == 0 || uint64_t(size) > kMaxFileSize)
        return false;
    m_buffer = NewBuffer(size);
    if (!m_buffer)
        return false;
    std::memcpy(m_buffer, bytes, size);
    m_size = size;
    return true;
}

void VASStyleSheetLoadTask::Load(const char* url, QvxFileOpener* opener)
{
    FreeBuffer();
    if (!url || !opener)
        return;
    VFile* file = opener->OpenFile(url, kFileOpenRead | kFileOpenBuffered, 0666);
    if (!file)
        return;
    const int64_t size = file->IsOpen() ? file->GetSize64() : 0;
    if (size > 0 && uint64_t(size) <= kMaxFileSize)
    {
        uint8_t* buffer = NewBuffer(size_t(size));
        size_t read = 0;
        // Reads at most 1 MiB at a time, which keeps each count within int32_t: a file of 2.5 MiB
        // takes at least three reads. An error or an early end stops the loop.
        while (buffer && read < size_t(size))
        {
            const size_t left = size_t(size) - read;
            const int32_t chunk = left > 0x100000 ? 0x100000 : int32_t(left);
            const int32_t got = file->ReadBytes(buffer + read, chunk);
            if (got <= 0)
                break;
            read += size_t(got);
        }
        // A buffer is kept just when all the announced bytes arrived; a partly read sheet is
        // dropped and later counts as a failed load.
        if (buffer && read == size_t(size))
        {
            m_buffer = buffer;
            m_size = read;
        }
        else if (buffer)
        {
            VMemory::GlobalHeap->Free(buffer);
        }
    }
    file->CloseFile();
    file->Release();
}

bool VASStyleSheetLoadTask::ParseInto(QvxStyleTable* table)
{
    if (!m_buffer || !table)
    {
        FreeBuffer();
        return false;
    }
    bool parsed = false;
    const uint8_t* b = m_buffer;
    const bool littleMark = m_size >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool bigMark = m_size >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (littleMark || bigMark)
    {
        m_wide = true;
        // The units after the mark; a trailing odd byte is no unit. They are decoded in
        // place (unit i moves from byte 2 + 2i to byte 2i), which the block's alignment
        // allows for 16-bit reads.
        const size_t count = (m_size - 2) / 2;
        char16_t* units = reinterpret_cast<char16_t*>(m_buffer);
        // Each pass reads both bytes before it writes, and writes two bytes below where it read,
        // so no unread unit is overwritten. With FF FE 61 00 62 00 the count is (6 - 2) / 2 = 2
        // and the units become 'a' and 'b'.
        for (size_t i = 0; i < count; ++i)
        {
            const uint8_t first = b[2 + 2 * i];
            const uint8_t second = b[3 + 2 * i];
            units[i] = littleMark ? char16_t(first | (second << 8)) : char16_t((first << 8) | second);
        }
        // The count must be passed: the block still holds the old last unit right after the
        // decoded ones.
        parsed = table->ParseCssWide(units, ptrdiff_t(count));
    }
    else if (m_size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    {
        parsed = table->ParseCss(reinterpret_cast<const char*>(b + 3), ptrdiff_t(m_size - 3));
    }
    else
    {
        parsed = table->ParseCss(reinterpret_cast<const char*>(b), ptrdiff_t(m_size));
    }
    FreeBuffer();
    return parsed;
}

void VASStyleSheetLoadTask::Apply(VASRunContext& ctx, VASScriptObject* styleSheet)
{
    QvxStyleTable* table = VAS_GetStyleTable(styleSheet);
    const bool ok = table && ParseInto(table);
    // Covers the case where no table was found and ParseInto never ran.
    FreeBuffer();
    if (!styleSheet)
        return;
    // Handlers may drop every other reference to the object.
    styleSheet->AddRef();
    VASValueStack& stack = ctx.GetStack();
    uint32_t argCount = 0;
    // If the push fails, "onLoad" is still broadcast, without its argument, and the Pop below
    // removes nothing.
    if (stack.Push(VASVariant(ok)))
        argCount = 1;
    VAS_BroadcastMessage(ctx, styleSheet, ctx.GetLookup().Intern("onLoad"), argCount, stack.GetTopIndex());
    stack.Pop(argCount);
    styleSheet->ReleaseChecked();
}
