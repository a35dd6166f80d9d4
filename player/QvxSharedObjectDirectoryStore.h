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

#include <cstddef>
#include <cstdint>

#include "kernel/text/VString.h"
#include "kernel/text/VStringBuilder.h"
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

protected:
    ~QvxSharedObjectTextWriter() override = default;
    // Called once the text is complete.
    virtual void OnComplete() {}

private:
    VStringBuilder m_text;
    bool m_begun = false;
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

    // With one reference; null for an empty directory.
    static QvxSharedObjectDirectoryStore* Create(const char* directory);

    // A missing file loads as an empty tree (true); a refused name, a link or an
    // unreadable file gives false.
    bool Load(const VString& name, const VString& localPath, QvxSharedObjectVisitor* visitor,
              QvxFileOpener* opener) override;
    QvxSharedObjectVisitor* OpenWriter(const VString& name, const VString& localPath,
                                       QvxFileOpener* opener) override;

    const VString& GetDirectory() const { return m_directory; }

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
    VString m_directory;
};
