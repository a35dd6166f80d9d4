#pragma once

// A storage of shared objects for hosts that have none of their own: each object is one
// file in a single directory the host names, installed as the movie's state 37:
//
//     QvxSharedObjectDirectoryStore* store = QvxSharedObjectDirectoryStore::Create("/var/game/saves");
//     definition->PutState(kQvxStateSharedObjectStorage, store);
//     store->Release();
//
// Nothing is stored unless a host installs it; the converter and the tests install none.
//
// The file of an object is named by its local path and name, each with every byte other
// than [0-9A-Za-z_-] written as %XX, joined by '+' and ended with ".sol", so no name can
// reach outside the directory (no '/', '.' or ".."). A file name over 200 bytes is
// refused: getLocal then answers null. Symbolic links are never followed: a link in the
// object's place is not read, and writing replaces it by the new file.
//
// The file is UTF-8 text, one visitor call per line, fields separated by one space:
//     begin
//     value <kind> <name> <text>      (kind 0 undefined ... 4 string)
//     object <name>    array <name>    endobject    endarray
//     end
// with names and texts URL-escaped, so any name or text round-trips. Numbers are kept as
// the script gives them to the store: the shortest decimal text that reads back to the
// same number ("0.1", "1e-07"), "NaN", "Infinity", "-Infinity"; files written with six
// decimals read as they always did.
// A new file is written beside the old one and renamed over it, so a failed write
// leaves the previous state.
//
// A movie may not fill the host's disk: the store keeps a byte quota (SetQuota, by
// default kDefaultQuota, 10 MiB) on what the object files of its directory occupy
// together, the files of earlier runs included. A write counts the new file's size in
// place of the old one's, so rewriting an object takes only what it grew by; a write
// that would pass the quota writes nothing, leaves the stored object as it was, and
// ends as a write the store cannot take does: the writer's IsStored answers false, and
// the script's flush answers undefined as it always does (nothing is logged). The
// writer stops building a text at the quota, so it never holds more. The host installs one store per movie, so the quota is the movie's; a store that several
// movies share, or a directory that others write to as well, shares it among them. The
// files are counted once, at the store's first write, and the store keeps the count
// from then on.

#include <cstddef>
#include <cstdint>

#include "kernel/text/VString.h"
#include "kernel/text/VStringBuilder.h"
#include "kernel/thread/VLock.h"
#include "player/QvxSharedObjectStorage.h"

// Writes the tree it is given as the store's text (see above); the text is complete
// after End.
class QvxSharedObjectTextWriter : public QvxSharedObjectVisitor
{
public:
    void Begin() override;
    void BeginObject(const VString& name) override;
    void BeginArray(const VString& name) override;
    void AddValue(const VString& name, const VString& value, uint32_t kind) override;
    void EndObject() override;
    void EndArray() override;
    void End() override;

    // The bytes of the text (not NUL-terminated).
    const char* GetText() const { return m_text.GetText(); }
    size_t GetSize() const { return m_text.GetSize(); }
    // A text longer than this is never complete: its building stops there, so a writer
    // holds no more memory than its store could take.
    void SetMaxSize(size_t bytes) { m_text.SetMaxSize(bytes); }
    // Whether the tree was kept: the text was complete at End and OnComplete took it.
    bool IsStored() const { return m_stored; }

protected:
    ~QvxSharedObjectTextWriter() override = default;
    // Called once the text is complete; true when it was kept.
    virtual bool OnComplete() { return true; }

private:
    VStringBuilder m_text;
    bool m_begun = false;
    bool m_stored = false;
};

class QvxSharedObjectDirectoryStore : public QvxSharedObjectStorageState
{
public:
    // Longest file name accepted, in bytes.
    static constexpr size_t kMaxFileName = 200;
    // Longest stored file read back.
    static constexpr int64_t kMaxFileBytes = 16 * 1024 * 1024;
    // Deepest nesting read back; deeper containers are skipped.
    static constexpr uint32_t kMaxDepth = 256;
    // The quota of a new store: what the object files may occupy together, in bytes.
    static constexpr uint64_t kDefaultQuota = uint64_t(10) << 20;

    // With one reference; null for an empty directory.
    static QvxSharedObjectDirectoryStore* Create(const char* directory);

    // A missing file loads as an empty tree (true); a refused name, a link or an
    // unreadable file gives false.
    bool Load(const VString& name, const VString& localPath, QvxSharedObjectVisitor* visitor,
              QvxFileOpener* opener) override;
    QvxSharedObjectVisitor* OpenWriter(const VString& name, const VString& localPath,
                                       QvxFileOpener* opener) override;

    const VString& GetDirectory() const { return m_directory; }
    // The quota in bytes (see above); it holds for every write from then on.
    void SetQuota(uint64_t bytes);
    uint64_t GetQuota() const;
    // What the object files occupy as the store counts them (counting them first when no
    // write did yet).
    uint64_t GetOccupiedBytes();

    // Puts a complete text in place of the object's file when the quota lets it; false
    // (nothing written, the old file as it was) when it does not or the write failed.
    bool Store(const VString& fileName, const char* text, size_t size);

    // The file name of an object inside the directory, or empty when it is refused.
    static VString FileName(const VString& name, const VString& localPath);
    // Reads a stored file's text into the visitor: Begin, the calls of well-formed lines
    // (unknown or malformed lines are skipped, ends without a beginning ignored, open
    // containers closed at the end), End.
    static void ReadTree(const char* text, size_t size, QvxSharedObjectVisitor* visitor);

protected:
    explicit QvxSharedObjectDirectoryStore(const char* directory);
    ~QvxSharedObjectDirectoryStore() override = default;

private:
    // The bytes of the directory's object files (under the lock).
    uint64_t CountOccupied();

    VString m_directory;
    mutable VLock m_lock;
    uint64_t m_quota = kDefaultQuota;
    uint64_t m_occupied = 0;
    bool m_counted = false;
};
