/*
 * Keeps shared objects as text files in one directory. Saving runs from OpenWriter through the
 * writer's visitor calls, which build the text line by line; End then passes it to Store, which
 * checks the quota and swaps the file in by a rename. Loading goes the other way: Load reads the
 * whole file into memory, and ReadTree turns its lines back into visitor calls. Both paths get the
 * file name from FileName. The quota and the running byte count are shared by all writers of a
 * store and are used under its lock.
 */
#include "player/QvxSharedObjectDirectoryStore.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VStringBuilder.h"
#include "platform/VPlatformFile.h"
#include "platform/VPlatformFileSearch.h"
#include "script/vm/VASGlobalFunctions.h"

namespace
{
bool IsPlainByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
}

// Works byte by byte, so a UTF-8 character of several bytes becomes several escapes. "a/b" gives
// "a%2Fb": '/' is 0x2F, so the digits are kHex[2] and kHex[15].
void AppendFileEscaped(VStringBuffer& out, const VString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Unsigned bytes keep c >> 4 within 0 to 15; a negative char would index outside kHex.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.ToCStr());
    for (size_t i = 0; i < text.GetSize(); ++i)
    {
        const unsigned char c = bytes[i];
        if (IsPlainByte(c))
        {
            const char plain = char(c);
            out.AppendText(&plain, 1);
        }
        else
        {
            const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.AppendText(escaped, 3);
        }
    }
}

void AppendField(VStringBuilder& out, const VString& text)
{
    out.AppendByte(' ');
    VAS_AppendEscaped(out, text.ToCStr(), text.GetSize());
}

VString UnescapeField(const char* begin, const char* end)
{
    VString out;
    VAS_UnescapeString(begin, size_t(end - begin), out);
    return out;
}

// Hands the finished text to its store, which puts it in place of the object's file.
class DirectoryWriter : public QvxSharedObjectTextWriter
{
public:
    DirectoryWriter(QvxSharedObjectDirectoryStore* store, const VString& fileName) : m_store(store), m_fileName(fileName)
    {
        // The writer may outlive the caller's use of the store, and OnComplete still needs it; the
        // destructor gives this reference back.
        m_store->AddRef();
        const uint64_t quota = m_store->GetQuota();
        // Compared before the cast, so a quota too large for size_t is capped instead of
        // truncated.
        SetMaxSize(quota < VStringBuilder::kMaxSize ? size_t(quota) : VStringBuilder::kMaxSize);
    }

protected:
    ~DirectoryWriter() override { m_store->Release(); }

    bool OnComplete() override { return m_store->Store(m_fileName, GetText(), GetSize()); }

private:
    QvxSharedObjectDirectoryStore* m_store;
    VString m_fileName;
};

// A directory's name as a search pattern that matches that name only.
void AppendPatternEscaped(VStringBuffer& out, const VString& text)
{
    for (size_t i = 0; i < text.GetSize(); ++i)
    {
        const char c = text.ToCStr()[i];
        // strchr also finds the terminating NUL, so without the second test a zero byte would get
        // a backslash.
        if (std::strchr("*?[]{}\\", c) && c != 0)
            out.AppendText("\\", 1);
        out.AppendText(&c, 1);
    }
}

enum class Op
{
    Unknown,
    Begin,
    End,
    Object,
    Array,
    Value,
    EndObject,
    EndArray,
};

Op ParseOp(const char* begin, const char* end)
{
    static const struct
    {
        const char* word;
        Op op;
    } kOps[] = {{"begin", Op::Begin},   {"end", Op::End},     {"object", Op::Object},       {"array", Op::Array},
                {"value", Op::Value},   {"endobject", Op::EndObject}, {"endarray", Op::EndArray}};
    // The fields are not NUL-terminated, so the length is compared first; this also keeps "end"
    // from matching "endobject".
    const size_t length = size_t(end - begin);
    for (const auto& entry : kOps)
        if (std::strlen(entry.word) == length && std::memcmp(entry.word, begin, length) == 0)
            return entry.op;
    return Op::Unknown;
}
}  // namespace

void QvxSharedObjectTextWriter::Begin()
{
    m_text.Clear();
    m_text.Append("begin\n");
    m_begun = true;
}

void QvxSharedObjectTextWriter::BeginObject(const VString& name)
{
    m_text.Append("object");
    AppendField(m_text, name);
    m_text.AppendByte('\n');
}

void QvxSharedObjectTextWriter::BeginArray(const VString& name)
{
    m_text.Append("array");
    AppendField(m_text, name);
    m_text.AppendByte('\n');
}

// A number 10 named hp becomes the line "value 3 hp 10". Name and value are escaped, so a space or
// line break in them cannot split the line.
void QvxSharedObjectTextWriter::AddValue(const VString& name, const VString& value, uint32_t kind)
{
    // Kinds the store does not know are kept as undefined.
    const char kindText = char('0' + (kind <= kString ? kind : kUndefined));
    m_text.Append("value ");
    m_text.AppendByte(kindText);
    AppendField(m_text, name);
    AppendField(m_text, value);
    m_text.AppendByte('\n');
}

void QvxSharedObjectTextWriter::EndObject()
{
    m_text.Append("endobject\n");
}

void QvxSharedObjectTextWriter::EndArray()
{
    m_text.Append("endarray\n");
}

void QvxSharedObjectTextWriter::End()
{
    // An End without a Begin, or a second End, does nothing, so a text is handed to OnComplete at
    // most once per Begin.
    if (!m_begun)
        return;
    m_text.Append("end\n");
    m_begun = false;
    // A text with a piece missing (memory ran out, or past the most its store takes) is
    // never stored.
    m_stored = !m_text.HasFailed() && OnComplete();
}

QvxSharedObjectDirectoryStore::QvxSharedObjectDirectoryStore(const char* directory) : m_directory(directory)
{
}

QvxSharedObjectDirectoryStore* QvxSharedObjectDirectoryStore::Create(const char* directory)
{
    // With an empty directory the paths built later would start at "/", the root of the file
    // system.
    if (!directory || !*directory)
        return nullptr;
    return new QvxSharedObjectDirectoryStore(directory);
}

// Local path "/game" and name "hi score" give "%2Fgame+hi%20score.sol". A '+' inside either part
// is escaped, so the joining one is unambiguous and different pairs get different names.
VString QvxSharedObjectDirectoryStore::FileName(const VString& name, const VString& localPath)
{
    VStringBuffer out;
    AppendFileEscaped(out, localPath);
    out.AppendText("+", 1);
    AppendFileEscaped(out, name);
    out.AppendText(".sol", 4);
    // The limit applies to the escaped name, where an escaped byte takes three. "+" and ".sol"
    // take 5 of the 200 bytes, leaving 195 for both parts.
    if (out.GetSize() > kMaxFileName)
        return VString();
    return VString(out);
}

void QvxSharedObjectDirectoryStore::ReadTree(const char* text, size_t size, QvxSharedObjectVisitor* visitor)
{
    if (!visitor)
        return;
    visitor->Begin();
    // What each open container is, to close them in kind; containers past the depth
    // limit are skipped with everything inside them.
    VArray<bool> open;
    uint32_t skipped = 0;
    const char* cursor = text;
    const char* const end = text ? text + size : nullptr;
    while (cursor && cursor < end)
    {
        const char* lineEnd = static_cast<const char*>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!lineEnd)
            lineEnd = end;
        // Fields separated by single spaces; empty fields are kept.
        const char* fields[5];
        const char* fieldEnds[5];
        uint32_t count = 0;
        const char* field = cursor;
        // The line end is tested before *p is read, because the last line may end where the buffer
        // does.
        for (const char* p = cursor;; ++p)
        {
            if (p == lineEnd || *p == ' ')
            {
                if (count < 5)
                {
                    fields[count] = field;
                    fieldEnds[count] = p;
                }
                // Counting goes on past the five kept fields, so a line with too many fails the
                // exact counts tested below.
                ++count;
                field = p + 1;
                if (p == lineEnd)
                    break;
            }
        }
        cursor = lineEnd + 1;
        const Op op = ParseOp(fields[0], fieldEnds[0]);
        // Outside the switch, this break leaves the loop: whatever follows the end line is
        // ignored.
        if (op == Op::End)
            break;
        switch (op)
        {
        case Op::Object:
        case Op::Array:
            if (count != 2)
                break;
            // With 256 containers open, the next one sets skipped to 1 and one inside it to 2. Two
            // end lines bring it back to 0, and the one after that closes the 256th container
            // again.
            if (skipped > 0 || open.Size() >= kMaxDepth)
            {
                ++skipped;
                break;
            }
            if (!open.PushBack(op == Op::Array))
                break;
            if (op == Op::Array)
                visitor->BeginArray(UnescapeField(fields[1], fieldEnds[1]));
            else
                visitor->BeginObject(UnescapeField(fields[1], fieldEnds[1]));
            break;
        case Op::EndObject:
        case Op::EndArray:
            if (count != 1)
                break;
            if (skipped > 0)
            {
                --skipped;
                break;
            }
            // An end of the wrong kind is ignored and the container stays open, so the visitor's
            // calls stay properly nested.
            if (open.Size() == 0 || open[open.Size() - 1] != (op == Op::EndArray))
                break;
            open.Resize(open.Size() - 1);
            if (op == Op::EndArray)
                visitor->EndArray();
            else
                visitor->EndObject();
            break;
        case Op::Value:
        {
            // The count is tested first, since fields 1 to 3 are set only when the line has that
            // many.
            if (count != 4 || skipped > 0 || fieldEnds[1] - fields[1] != 1 || fields[1][0] < '0' || fields[1][0] > '4')
                break;
            visitor->AddValue(UnescapeField(fields[2], fieldEnds[2]), UnescapeField(fields[3], fieldEnds[3]),
                              uint32_t(fields[1][0] - '0'));
            break;
        }
        default:
            break;
        }
    }
    // Closes the innermost container first, as a cut-off file may lack its end lines.
    while (open.Size() > 0)
    {
        const bool array = open[open.Size() - 1];
        open.Resize(open.Size() - 1);
        if (array)
            visitor->EndArray();
        else
            visitor->EndObject();
    }
    visitor->End();
}

bool QvxSharedObjectDirectoryStore::Load(const VString& name, const VString& localPath,
                                         QvxSharedObjectVisitor* visitor, QvxFileOpener* opener)
{
    (void)opener;  // the directory is the host's own, not the movie's
    const VString fileName = FileName(name, localPath);
    if (fileName.IsEmpty())
        return false;
    const VString path(m_directory.ToCStr(), "/", fileName.ToCStr());
    VPlatformFile::Error error;
    VPlatformFile::Handle* file = VPlatformFile::OpenReadNoFollow(path.ToCStr(), &error);
    // A missing file gives true without a single visitor call.
    if (!file)
        return error == VPlatformFile::Error::NotFound;
    VArray<char> bytes;
    bool ok = true;
    char chunk[4096];
    for (;;)
    {
        const size_t got = VPlatformFile::Read(file, chunk, sizeof chunk, &error);
        // The sum is taken in 64 bits and tested before the array grows; a file of exactly
        // kMaxFileBytes still passes.
        if (error != VPlatformFile::Error::None || int64_t(bytes.Size()) + int64_t(got) > kMaxFileBytes)
        {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        const uint32_t at = bytes.Size();
        if (!bytes.Resize(at + uint32_t(got)))
        {
            ok = false;
            break;
        }
        std::memcpy(bytes.Data() + at, chunk, got);
    }
    VPlatformFile::Close(file, &error);
    if (!ok)
        return false;
    // The visitor is first called here, after the whole file was read, so a failed read never
    // delivers half a tree.
    ReadTree(bytes.Data(), bytes.Size(), visitor);
    return true;
}

QvxSharedObjectVisitor* QvxSharedObjectDirectoryStore::OpenWriter(const VString& name, const VString& localPath,
                                                                  QvxFileOpener* opener)
{
    (void)opener;
    const VString fileName = FileName(name, localPath);
    if (fileName.IsEmpty())
        return nullptr;
    // The writer's size limit is the quota of this moment; Store tests the quota again when the
    // text is complete.
    return new DirectoryWriter(this, fileName);
}

void QvxSharedObjectDirectoryStore::SetQuota(uint64_t bytes)
{
    VLockGuard guard(m_lock);
    m_quota = bytes;
}

uint64_t QvxSharedObjectDirectoryStore::GetQuota() const
{
    VLockGuard guard(m_lock);
    return m_quota;
}

uint64_t QvxSharedObjectDirectoryStore::GetOccupiedBytes()
{
    VLockGuard guard(m_lock);
    return CountOccupied();
}

// The caller must hold m_lock. The directory is searched on the first call only; later calls
// return the kept sum.
uint64_t QvxSharedObjectDirectoryStore::CountOccupied()
{
    if (m_counted)
        return m_occupied;
    // Every object file, whoever wrote it; the temporary files begin with '.' and are
    // not matched.
    VStringBuffer pattern;
    // A directory named "saves[1]" would otherwise be read as a pattern and not match itself.
    AppendPatternEscaped(pattern, m_directory);
    pattern.AppendText("/*.sol", 6);
    const VString patternText(pattern);
    VPlatformFileSearch search;
    m_occupied = 0;
    if (search.Start(patternText.ToCStr()))
    {
        while (const char* path = search.Next())
        {
            VPlatformFile::Status status;
            if (VPlatformFile::Examine(path, false, nullptr, &status) == VPlatformFile::Kind::Regular && status.size > 0)
                m_occupied += uint64_t(status.size);
        }
    }
    m_counted = true;
    return m_occupied;
}

// The lock is held from the count to the update, so two writers cannot both claim the same free
// bytes.
bool QvxSharedObjectDirectoryStore::Store(const VString& fileName, const char* text, size_t size)
{
    VLockGuard guard(m_lock);
    const VString target(m_directory.ToCStr(), "/", fileName.ToCStr());
    // The object's own file is replaced, so only the difference counts.
    VPlatformFile::Status status;
    const uint64_t old = VPlatformFile::Examine(target.ToCStr(), false, nullptr, &status) == VPlatformFile::Kind::Regular
                             ? uint64_t(status.size)
                             : 0;
    const uint64_t occupied = CountOccupied();
    // The old file may have grown outside the store since the count; the test keeps the unsigned
    // difference from wrapping.
    const uint64_t others = occupied > old ? occupied - old : 0;
    // With a quota of 1000, 900 occupied and an old file of 300, others is 600: a text of 400
    // fits, one of 401 does not. Testing size first keeps m_quota - size from wrapping.
    if (size > m_quota || others > m_quota - size)
        return false;
    // In the same directory as the target, so the rename stays within one file system.
    const VString prefix(m_directory.ToCStr(), "/.", "sol-");
    char path[4096];
    VPlatformFile::Error error;
    VPlatformFile::Handle* file = VPlatformFile::CreateUniqueOpen(prefix.ToCStr(), path, sizeof path, &error);
    if (!file)
        return false;
    const size_t written = VPlatformFile::Write(file, text, size, &error);
    bool ok = written == size;
    // Close stands first so that it runs even after a short write; its own failure also counts.
    ok = VPlatformFile::Close(file, &error) && ok;
    // The rename replaces whatever is at the target, a link included, in one step.
    if (!ok || !VPlatformFile::Rename(path, target.ToCStr()))
    {
        VPlatformFile::Remove(path);
        return false;
    }
    // Updated only after the rename succeeded, so a failed write leaves the count as it was.
    m_occupied = others + size;
    return true;
}
