#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/text/VUTF8.h"

class VMemoryHeap;
class VStringBuffer;
class VStringBuilder;

// The shared, immutable data block of a VString: one allocation holding the size word,
// the reference count, the UTF-8 text and its NUL. Nothing in the text changes once the
// block is shared; the only later write is the one-way "one byte per character" bit.
struct VStringData
{
    // Bit 31 of the size word: every character of the text is one byte.
    static constexpr uint32_t kOneByteFlag = 0x80000000u;
    static constexpr uint32_t kSizeMask = 0x7FFFFFFFu;

    std::atomic<uint32_t> sizeWord;
    std::atomic<int32_t> refCount;
    char text[1];  // size bytes follow, then a NUL

    uint32_t GetSize() const { return sizeWord.load(std::memory_order_relaxed) & kSizeMask; }
    bool IsOneByte() const { return (sizeWord.load(std::memory_order_relaxed) & kOneByteFlag) != 0; }
    int32_t GetRefCount() const { return refCount.load(std::memory_order_relaxed); }
};

// An object that writes text straight into a new string block (the stream reader and
// the argument formatters are text sources).
class VTextSource
{
public:
    virtual ~VTextSource() = default;
    // Copies exactly `size` bytes of text to `destination`.
    virtual void CopyOut(char* destination, size_t size) = 0;
};

// A counted piece of text that the string does not own: {pointer, byte length}.
struct VStringRange
{
    const char* data = nullptr;
    size_t size = 0;

    VStringRange() = default;
    VStringRange(const char* bytes, size_t byteLength) : data(bytes), size(byteLength) {}
    // The whole NUL-terminated text; null gives {null, 0}.
    explicit VStringRange(const char* text);

    bool IsEmpty() const { return size == 0; }
    // The leading part up to the separator or a NUL (the whole range when neither comes).
    VStringRange GetFirstToken(char separator) const;
    // Removes up to n bytes from the front.
    void DropFront(size_t n);
    // Reads the decimal number at the start of the first token and drops its digits; a
    // token that is empty or does not begin with a digit gives `defaultValue`. Values too
    // large for 32 bits saturate. Never reads outside the range.
    uint32_t ParseUInt(uint32_t defaultValue, char separator);
};

// The string type of the whole system: one word holding the address of a VStringData
// block with the heap kind in its two low bits (blocks are at least 4-byte aligned; on
// 64-bit the word is a uintptr_t and the scheme is unchanged):
//
//   kind 0  new blocks come from the global heap                       (VString)
//   kind 1  new blocks come from the heap that owns the string object  (VStringInOwnerHeap)
//   kind 2  new blocks come from the heap stored in the following word (VStringInHeap)
//
// Copies share the block when both strings make their blocks in the same heap, so a
// child heap never holds a block that a string of another heap still uses. Every change
// builds a new block in the string's own heap and then drops the old one; a string
// never changes kind. Operations that would leave the text empty take the shared static
// empty block instead of allocating.
//
// Character positions count UTF-8 characters; byte lengths count bytes, -1 meaning up to
// the NUL. When a new block cannot be had, changing operations answer false and leave the
// string as it was; constructors give the empty string (so do strings made before kernel
// start-up, when there is no global heap yet).
class VString
{
public:
    static constexpr uint32_t kHashSeed = 5381;

    VString();
    VString(const char* text);  // NOLINT: implicit on purpose, strings are built from literals everywhere
    VString(const char* text, ptrdiff_t byteLength);
    // The concatenation of three texts; null pieces count as empty.
    VString(const char* a, const char* b, const char* c);
    VString(VTextSource& source, size_t byteLength);
    VString(const VString& other);
    VString(VString&& other) noexcept;
    explicit VString(const VStringBuffer& buffer);
    ~VString();

    VString& operator=(const VString& other);
    VString& operator=(VString&& other) noexcept;
    VString& operator=(const char* text);
    VString& operator=(const VStringBuffer& buffer);
    bool Assign(const char* text, ptrdiff_t byteLength);
    // A NUL-terminated 16-bit text, converted to UTF-8.
    bool AssignWide(const char16_t* text);
    bool AssignFromSource(VTextSource& source, size_t byteLength);
    // Takes the empty block; the kind stays.
    void Clear();
    // Releases the strings of an array in place, the last one first.
    static void ReleaseArray(VString* array, size_t count);

    const char* ToCStr() const { return GetData()->text; }
    size_t GetSize() const { return GetData()->GetSize(); }
    bool IsEmpty() const { return GetSize() == 0; }
    // Character count; remembers in the block when every character is one byte.
    size_t GetLength() const;
    // The character at a character index; 0 at or past the end.
    uint32_t CharAt(size_t index) const;
    // As CharAt; on success stores in *byteOffset the offset just after the character.
    uint32_t CharAtWithOffset(size_t index, size_t* byteOffset) const;
    static uint32_t NextChar(const char** cursor) { return VUTF8::NextChar(cursor); }

    bool operator==(const VString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const VString& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

    // The characters [start, end) as a new global string; empty when start is not below
    // the character count or not below end; end is clamped to the character count.
    VString Substring(size_t start, size_t end) const;
    VString operator+(const char* text) const;
    VString operator+(const VString& other) const;
    // Every character mapped by VUnicode::ToUpper / ToLower, as a new global string.
    VString ToUpper() const;
    VString ToLower() const;

    // Null or a length of 0 changes nothing (and keeps the block).
    bool Append(const char* text, ptrdiff_t byteLength = -1);
    bool AppendChar(uint32_t codePoint);
    // Appends `count` 16-bit units (-1: up to the NUL; stops early at a NUL).
    bool AppendWide(const char16_t* text, ptrdiff_t count = -1);
    VString& operator+=(const VString& other);
    VString& operator+=(const char* text);
    // Removes `count` characters from character index `start`; the count is clamped to
    // the end, a start at or past the end changes nothing.
    bool RemoveChars(size_t start, size_t count);

    // h = byte XOR (h * 33) over the bytes from the last to the first, in 32 bits.
    static uint32_t HashBytes(const void* bytes, size_t count, uint32_t seed = kHashSeed);
    // The same with A-Z folded to lower case (no other character is folded).
    static uint32_t HashBytesNoCase(const void* bytes, size_t count, uint32_t seed = kHashSeed);
    // ASCII case-insensitive comparison; null counts as empty. < 0, 0, > 0.
    static int CompareNoCase(const char* a, const char* b);
    static int CompareNoCase(const VString& a, const VString& b);
    // The first `length` bytes of `text` against the whole of `other`, ASCII case folded.
    static ptrdiff_t CompareNoCaseLength(const char* text, const char* other, size_t length);
    // Replace " & ' < > by their entities (escape) or the reverse (unescape). The length
    // argument is accepted for callers' convenience; the text is read up to its NUL.
    static void EscapeSpecialHTML(const char* text, ptrdiff_t length, VString& out);
    static void UnescapeSpecialHTML(const char* text, ptrdiff_t length, VString& out);
    // The same, piece by piece, for callers that count their work: the characters of the
    // NUL-terminated text that start in [from, until) (an entity or a character may read
    // on past `until`) are appended to `out`; answers where the next character starts,
    // the place of the NUL once the text is done.
    static size_t EscapeSpecialHTMLInto(VStringBuilder& out, const char* text, size_t from, size_t until);
    static size_t UnescapeSpecialHTMLInto(VStringBuilder& out, const char* text, size_t from, size_t until);
    // Reads a decimal number ([white space] [sign] digits [. digits] [e [sign] digits])
    // with '.' as the decimal point whatever the locale, of any length. No hexadecimal,
    // infinity or NaN forms. *end (when given) is where reading stopped, `text` itself
    // when nothing was read (the result is then 0).
    static double StringToDouble(const char* text, const char** end = nullptr);
    // 16-bit units before the NUL; null gives 0.
    static size_t WideLength(const char16_t* text);

    // The heap in which this string makes its blocks.
    VMemoryHeap* GetHeap() const;
    unsigned GetHeapKind() const { return static_cast<unsigned>(m_word & kKindMask); }
    const VStringData* GetData() const { return reinterpret_cast<const VStringData*>(m_word & ~kKindMask); }

    // The shared empty block: size 0, one byte per character, count starting at 1 so
    // that it is never freed.
    static VStringData EmptyData;

protected:
    // A builder hands its finished block over without copying it.
    friend class VStringBuilder;

    static constexpr uintptr_t kKindMask = 3;
    enum : uintptr_t
    {
        kKindGlobal = 0,
        kKindOwnerHeap = 1,
        kKindExplicitHeap = 2,
    };

    // An empty string of the given kind.
    explicit VString(uintptr_t kind);

    VStringData* Data() const { return reinterpret_cast<VStringData*>(m_word & ~kKindMask); }
    // Puts `data` (already counted for this string) in place and releases the old block.
    void SetData(VStringData* data);
    // Shares `other`'s block when it lives in this string's heap, else copies it there.
    bool AssignString(const VString& other);
    // A new block of `size` bytes (NUL written, count 1) in `heap`; null on failure.
    static VStringData* AllocData(VMemoryHeap* heap, size_t size);
    static VStringData* CopyData(VMemoryHeap* heap, const char* text, size_t size, bool oneByte);
    static void AddRefData(VStringData* data);
    static void ReleaseData(VStringData* data);
    // Makes the text into a new block of this string's heap and takes it.
    bool ReplaceText(const char* text, size_t size, bool oneByte);

    uintptr_t m_word;
};

// The string form for members of objects that live in a child heap: its blocks are made
// in the heap that owns the string object's own address (the global heap when the
// object lies in no heap, such as on the stack).
class VStringInOwnerHeap : public VString
{
public:
    VStringInOwnerHeap();
    VStringInOwnerHeap(const char* text);  // NOLINT: implicit like VString
    VStringInOwnerHeap(const VString& other);  // NOLINT
    VStringInOwnerHeap(const VStringInOwnerHeap& other);

    VStringInOwnerHeap& operator=(const VString& other)
    {
        VString::operator=(other);
        return *this;
    }
    VStringInOwnerHeap& operator=(const VStringInOwnerHeap& other)
    {
        VString::operator=(other);
        return *this;
    }
    VStringInOwnerHeap& operator=(const char* text)
    {
        VString::operator=(text);
        return *this;
    }
    VStringInOwnerHeap& operator=(const VStringBuffer& buffer)
    {
        VString::operator=(buffer);
        return *this;
    }
};

// The string form with an explicit heap, stored in the word after the data word.
class VStringInHeap : public VString
{
public:
    explicit VStringInHeap(VMemoryHeap* heap);
    // A null heap means the source's heap. Shares when the heaps are the same.
    VStringInHeap(const VString& other, VMemoryHeap* heap);
    VStringInHeap(const VStringInHeap& other);

    VStringInHeap& operator=(const VString& other)
    {
        VString::operator=(other);
        return *this;
    }
    VStringInHeap& operator=(const VStringInHeap& other)
    {
        VString::operator=(other);
        return *this;
    }
    VStringInHeap& operator=(const char* text)
    {
        VString::operator=(text);
        return *this;
    }
    VStringInHeap& operator=(const VStringBuffer& buffer)
    {
        VString::operator=(buffer);
        return *this;
    }

    VMemoryHeap* GetStoredHeap() const { return m_heap; }

private:
    friend class VString;
    VMemoryHeap* m_heap;
};
