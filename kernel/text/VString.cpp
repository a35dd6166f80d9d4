/*
 * Keeps text in reference-counted, NUL-terminated blocks that strings share, and builds
 * assignment, editing, comparison, hashing and HTML escaping on them. A change that needs new text
 * gets a block from AllocData or CopyData, fills it and only then hands it to SetData, which swaps
 * it in and releases the old one. A failed allocation there leaves the old text in place, and text
 * bytes are not rewritten once a block is shared. GetHeap picks the heap from the kind bits stored
 * beside the block pointer; blocks are shared only within one heap, except the static empty block.
 */
#include "kernel/text/VString.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VStringBuilder.h"
#include "kernel/text/VUnicode.h"

// The one-byte flag is set here so that an empty string takes the short paths, and so that
// appending a one-byte text to it with += keeps the flag.
VStringData VString::EmptyData = {{VStringData::kOneByteFlag}, {1}, {0}};

namespace
{
constexpr size_t kHeaderSize = offsetof(VStringData, text);

inline VStringData* EmptyBlock()
{
    return &VString::EmptyData;
}

inline unsigned FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32u : c;
}

// A null text has length 0 whatever byteLength says. A negative byteLength means the text runs to
// its NUL; any other value is taken as it is, without looking at the bytes.
inline size_t TextLength(const char* text, ptrdiff_t byteLength)
{
    if (!text)
        return 0;
    return byteLength < 0 ? strlen(text) : static_cast<size_t>(byteLength);
}

// Keeps huge indexes, such as SIZE_MAX for "to the end", from turning negative when they are
// passed on as signed values.
inline ptrdiff_t ClampIndex(size_t index)
{
    return index > static_cast<size_t>(PTRDIFF_MAX) ? PTRDIFF_MAX : static_cast<ptrdiff_t>(index);
}
}

// ---------------------------------------------------------------------------------------
// Blocks

VStringData* VString::AllocData(VMemoryHeap* heap, size_t size)
{
    // The size shares its 32-bit word with the one-byte flag, so a size that does not fit the mask
    // would spill into the flag.
    if (!heap || size > VStringData::kSizeMask)
        return nullptr;
    void* memory = heap->Alloc(kHeaderSize + size + 1, &VAllocInfo::General);
    if (!memory)
        return nullptr;
    VStringData* data = static_cast<VStringData*>(memory);
    // The new block has one reference, which belongs to the caller, and a clear one-byte flag. A
    // clear flag means "not known", not "has longer characters". The text bytes are left for the
    // caller to fill; only the final NUL is written here.
    new (&data->sizeWord) std::atomic<uint32_t>(static_cast<uint32_t>(size));
    new (&data->refCount) std::atomic<int32_t>(1);
    data->text[size] = 0;
    return data;
}

VStringData* VString::CopyData(VMemoryHeap* heap, const char* text, size_t size, bool oneByte)
{
    // An empty text needs no memory and may be null. The added reference gives the caller one to
    // own, just as with a newly allocated block.
    if (size == 0)
    {
        AddRefData(EmptyBlock());
        return EmptyBlock();
    }
    VStringData* data = AllocData(heap, size);
    if (!data)
        return nullptr;
    memcpy(data->text, text, size);
    if (oneByte)
        data->sizeWord.fetch_or(VStringData::kOneByteFlag, std::memory_order_relaxed);
    return data;
}

// Relaxed order is enough because whoever adds a reference already reaches the block through one
// that keeps it alive.
void VString::AddRefData(VStringData* data)
{
    data->refCount.fetch_add(1, std::memory_order_relaxed);
}

// Drops one reference and frees the block with the last one. The acquire-release order makes what
// other threads did with the block visible before it is freed. The global heap's Free takes blocks
// that came from other heaps too.
void VString::ReleaseData(VStringData* data)
{
    // The empty block starts with a count of its own, so it never reaches zero here.
    if (data->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // Strings that outlive the heaps (statics destroyed at exit) leave their block.
        if (VMemory::GlobalHeap)
            VMemory::GlobalHeap->Free(data);
    }
}

// Takes over the caller's reference to data, so a block that is already in use needs AddRefData
// first. The kind bits stay, because they describe this string and not its block.
void VString::SetData(VStringData* data)
{
    VStringData* old = Data();
    m_word = reinterpret_cast<uintptr_t>(data) | (m_word & kKindMask);
    ReleaseData(old);
}

// The copy is complete before SetData releases the old block, so text may point into this string.
// On failure the old text stays and the result is false.
bool VString::ReplaceText(const char* text, size_t size, bool oneByte)
{
    VStringData* data = CopyData(GetHeap(), text, size, oneByte);
    if (!data)
        return false;
    SetData(data);
    return true;
}

// Shares the other string's block when both strings use the same heap and copies the text
// otherwise, so that a string does not hold memory from a foreign heap. The empty block belongs to
// no heap and can be shared by all. A copy takes the one-byte flag along, which saves counting the
// characters again.
bool VString::AssignString(const VString& other)
{
    VStringData* source = other.Data();
    if (source == Data())
        return true;
    if (source == EmptyBlock() || GetHeap() == other.GetHeap())
    {
        AddRefData(source);
        SetData(source);
        return true;
    }
    return ReplaceText(source->text, source->GetSize(), source->IsOneByte());
}

// Finds the heap for new blocks; the result is null while there is no global heap, and AllocData
// then fails.
VMemoryHeap* VString::GetHeap() const
{
    switch (m_word & kKindMask)
    {
    case kKindOwnerHeap:
        if (VMemory::GlobalHeap)
        {
            // The lookup uses the address of the string object itself, so the text lands in the
            // heap that holds the object.
            if (VMemoryHeap* owner = VMemory::GlobalHeap->FindOwnerHeap(this))
                return owner;
        }
        return VMemory::GlobalHeap;
    case kKindExplicitHeap:
        // The cast relies on this kind being given only to VStringInHeap objects. Its m_heap is
        // set after the base constructor has run, so that constructor must not ask for the heap.
        if (VMemoryHeap* heap = static_cast<const VStringInHeap*>(this)->m_heap)
            return heap;
        return VMemory::GlobalHeap;
    default:
        return VMemory::GlobalHeap;
    }
}

// ---------------------------------------------------------------------------------------
// Construction and assignment

VString::VString(uintptr_t kind) : m_word(reinterpret_cast<uintptr_t>(EmptyBlock()) | kind)
{
    // Every string holds a counted block from the start, which is why SetData and the destructor
    // can release without a null check.
    AddRefData(EmptyBlock());
}

VString::VString() : VString(kKindGlobal) {}

VString::VString(const char* text) : VString(kKindGlobal)
{
    ReplaceText(text, TextLength(text, -1), false);
}

VString::VString(const char* text, ptrdiff_t byteLength) : VString(kKindGlobal)
{
    ReplaceText(text, TextLength(text, byteLength), false);
}

// Joins three texts with a single allocation. Null parts count as empty and their copies are
// skipped, and the string stays empty when there is no memory.
VString::VString(const char* a, const char* b, const char* c) : VString(kKindGlobal)
{
    const size_t la = TextLength(a, -1);
    const size_t lb = TextLength(b, -1);
    const size_t lc = TextLength(c, -1);
    if (la + lb + lc == 0)
        return;
    VStringData* data = AllocData(VMemory::GlobalHeap, la + lb + lc);
    if (!data)
        return;
    if (la)
        memcpy(data->text, a, la);
    if (lb)
        memcpy(data->text + la, b, lb);
    if (lc)
        memcpy(data->text + la + lb, c, lc);
    SetData(data);
}

VString::VString(VTextSource& source, size_t byteLength) : VString(kKindGlobal)
{
    AssignFromSource(source, byteLength);
}

VString::VString(const VString& other)
{
    if (other.GetHeapKind() == kKindGlobal)
    {
        // The common case costs one atomic increment.
        m_word = other.m_word;
        AddRefData(Data());
        return;
    }
    // AssignString compares and releases the current block, so the word must hold a counted one
    // before the call.
    m_word = reinterpret_cast<uintptr_t>(EmptyBlock());
    AddRefData(EmptyBlock());
    AssignString(other);
}

VString::VString(VString&& other) noexcept : VString(kKindGlobal)
{
    if (other.GetHeapKind() == kKindGlobal)
    {
        // Take the block and leave the source the empty block this object started with.
        const uintptr_t taken = other.m_word;
        other.m_word = m_word;
        m_word = taken;
    }
    else
    {
        // A source of another kind is not emptied: its block is shared or its text copied, and it
        // keeps its own reference.
        AssignString(other);
    }
}

VString::VString(const VStringBuffer& buffer) : VString(kKindGlobal)
{
    ReplaceText(buffer.ToCStr(), buffer.GetSize(), buffer.IsOneByte());
}

VString::~VString()
{
    ReleaseData(Data());
}

VString& VString::operator=(const VString& other)
{
    AssignString(other);
    return *this;
}

VString& VString::operator=(VString&& other) noexcept
{
    // When both already hold the same block nothing moves, and the source keeps its text.
    if (&other == this || other.Data() == Data())
        return *this;
    if (other.Data() != EmptyBlock() && GetHeap() == other.GetHeap())
    {
        // Same heap: the two strings swap blocks, keeping their kinds; the source then
        // drops what this string held.
        const uintptr_t mine = m_word & ~kKindMask;
        m_word = (other.m_word & ~kKindMask) | (m_word & kKindMask);
        other.m_word = mine | (other.m_word & kKindMask);
        other.Clear();
        return *this;
    }
    // Reached for an empty source or for different heaps, where a block cannot change hands; the
    // source keeps its text here as well.
    AssignString(other);
    return *this;
}

VString& VString::operator=(const char* text)
{
    ReplaceText(text, TextLength(text, -1), false);
    return *this;
}

VString& VString::operator=(const VStringBuffer& buffer)
{
    ReplaceText(buffer.ToCStr(), buffer.GetSize(), buffer.IsOneByte());
    return *this;
}

bool VString::Assign(const char* text, ptrdiff_t byteLength)
{
    return ReplaceText(text, TextLength(text, byteLength), false);
}

// Works in two passes: the first measures the encoded text, the second writes it into a block of
// just that size, whose NUL AllocData has already placed.
bool VString::AssignWide(const char16_t* text)
{
    const size_t size = VUTF8::GetEncodedLengthOfWide(text, -1);
    if (size == 0)
    {
        Clear();
        return true;
    }
    VStringData* data = AllocData(GetHeap(), size);
    if (!data)
        return false;
    VUTF8::EncodeWide(data->text, text, -1);
    SetData(data);
    return true;
}

// Lets the source write straight into the new block. It must fill all byteLength bytes, since
// nothing here sets the ones it leaves out. The old block is still held during CopyOut, so a
// source such as a message formatter can read this string's own text as an argument.
bool VString::AssignFromSource(VTextSource& source, size_t byteLength)
{
    if (byteLength == 0)
    {
        Clear();
        return true;
    }
    VStringData* data = AllocData(GetHeap(), byteLength);
    if (!data)
        return false;
    source.CopyOut(data->text, byteLength);
    // Written again so that the text ends here whatever CopyOut left in this byte.
    data->text[byteLength] = 0;
    SetData(data);
    return true;
}

void VString::Clear()
{
    if (Data() == EmptyBlock())
        return;
    AddRefData(EmptyBlock());
    SetData(EmptyBlock());
}

// Runs the destructors from last to first; the memory of the array itself stays with the caller.
void VString::ReleaseArray(VString* array, size_t count)
{
    while (count > 0)
        array[--count].~VString();
}

// ---------------------------------------------------------------------------------------
// Reading

size_t VString::GetLength() const
{
    VStringData* data = Data();
    const uint32_t size = data->GetSize();
    if (data->IsOneByte())
        return size;
    const size_t count = VUTF8::GetCharCount(data->text, size);
    // As many characters as bytes means that each takes one byte, so the result is remembered in
    // the block for all strings that share it. The atomic OR leaves the size bits alone, and
    // threads that do this at the same time store the same value.
    if (count == size)
        data->sizeWord.fetch_or(VStringData::kOneByteFlag, std::memory_order_relaxed);
    return count;
}

uint32_t VString::CharAt(size_t index) const
{
    size_t unused = 0;
    return CharAtWithOffset(index, &unused);
}

// Sets byteOffset to the position just after the character, so that a caller can go on from there.
// In a text of "a", a two-byte character and "b", index 1 gives offset 3. Past the end the result
// is 0 and byteOffset is left as it was. Without the one-byte flag the cost grows with the index.
uint32_t VString::CharAtWithOffset(size_t index, size_t* byteOffset) const
{
    const VStringData* data = Data();
    const char* cursor = data->text;
    if (data->IsOneByte())
    {
        if (index >= data->GetSize())
            return 0;
        cursor += index;
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c != 0)
            *byteOffset = static_cast<size_t>(cursor - data->text);
        return c;
    }
    uint32_t c = 0;
    for (size_t i = 0; i <= index; ++i)
    {
        c = VUTF8::NextChar(&cursor);
        if (c == 0)
            return 0;
    }
    *byteOffset = static_cast<size_t>(cursor - data->text);
    return c;
}

bool VString::operator==(const VString& other) const
{
    // Strings that share a block are equal without a look at the text.
    return Data() == other.Data() || strcmp(ToCStr(), other.ToCStr()) == 0;
}

bool VString::operator==(const char* text) const
{
    return strcmp(ToCStr(), text ? text : "") == 0;
}

// Takes the characters from start up to but not including end: 1 and 3 on "hello" give "el". An
// end past the text is cut to it, and an empty or reversed range gives the empty string. The
// result uses the global heap.
VString VString::Substring(size_t start, size_t end) const
{
    VString result;
    const VStringData* data = Data();
    const size_t size = data->GetSize();
    size_t startOffset;
    size_t endOffset;
    if (data->IsOneByte())
    {
        if (start >= size || start >= end)
            return result;
        startOffset = start;
        endOffset = end < size ? end : size;
    }
    else
    {
        const size_t count = GetLength();
        if (start >= count || start >= end)
            return result;
        if (end > count)
            end = count;
        startOffset = VUTF8::GetByteOffset(ClampIndex(start), data->text, static_cast<ptrdiff_t>(size));
        endOffset = VUTF8::GetByteOffset(ClampIndex(end), data->text, static_cast<ptrdiff_t>(size));
    }
    // The flag is read again here because GetLength may just have set it on this block.
    if (endOffset > startOffset)
        result.ReplaceText(data->text + startOffset, endOffset - startOffset, data->IsOneByte());
    return result;
}

VString VString::operator+(const char* text) const
{
    VString result(*this);
    result.Append(text, -1);
    return result;
}

VString VString::operator+(const VString& other) const
{
    VString result(*this);
    result += other;
    return result;
}

namespace
{
// Maps every character into a buffer, staging the bytes locally and handing them on in
// runs of at least 504 bytes.
VString MapCharacters(const char* text, uint32_t (*map)(uint32_t))
{
    // A mapped character can need more or fewer bytes than the original, so the result goes to a
    // growing buffer instead of a block of the old size.
    VStringBuffer buffer;
    char pending[512];
    size_t position = 0;
    const char* cursor = text;
    for (uint32_t c = VUTF8::NextChar(&cursor); c != 0; c = VUTF8::NextChar(&cursor))
    {
        VUTF8::PutChar(pending, &position, map(c));
        // Below this mark PutChar starts at 503 at the latest, which leaves 9 of the 512 bytes for
        // one encoded character.
        if (position >= 504)
        {
            buffer.AppendText(pending, static_cast<ptrdiff_t>(position));
            position = 0;
        }
    }
    if (position > 0)
        buffer.AppendText(pending, static_cast<ptrdiff_t>(position));
    return VString(buffer);
}
}

VString VString::ToUpper() const
{
    return MapCharacters(ToCStr(), VUnicode::ToUpper);
}

VString VString::ToLower() const
{
    return MapCharacters(ToCStr(), VUnicode::ToLower);
}

// ---------------------------------------------------------------------------------------
// Changing

bool VString::Append(const char* text, ptrdiff_t byteLength)
{
    if (!text || byteLength == 0)
        return true;
    const size_t length = TextLength(text, byteLength);
    if (length == 0)
        return true;
    const VStringData* old = Data();
    const size_t oldSize = old->GetSize();
    VStringData* data = AllocData(GetHeap(), oldSize + length);
    if (!data)
        return false;
    memcpy(data->text, old->text, oldSize);
    memcpy(data->text + oldSize, text, length);
    SetData(data);
    return true;
}

bool VString::AppendChar(uint32_t codePoint)
{
    char bytes[8];
    size_t position = 0;
    VUTF8::PutChar(bytes, &position, codePoint);
    return Append(bytes, static_cast<ptrdiff_t>(position));
}

bool VString::AppendWide(const char16_t* text, ptrdiff_t count)
{
    if (!text)
        return true;
    const size_t length = VUTF8::GetEncodedLengthOfWide(text, count);
    if (length == 0)
        return true;
    const VStringData* old = Data();
    const size_t oldSize = old->GetSize();
    VStringData* data = AllocData(GetHeap(), oldSize + length);
    if (!data)
        return false;
    memcpy(data->text, old->text, oldSize);
    VUTF8::EncodeWide(data->text + oldSize, text, count);
    SetData(data);
    return true;
}

// Unlike Append, this knows both flags and keeps the one-byte flag when both sides have it. Adding
// a string to itself works because its block is read before SetData releases it. Without memory
// the string stays as it was.
VString& VString::operator+=(const VString& other)
{
    const VStringData* extra = other.Data();
    const size_t length = extra->GetSize();
    if (length == 0)
        return *this;
    const VStringData* old = Data();
    const size_t oldSize = old->GetSize();
    VStringData* data = AllocData(GetHeap(), oldSize + length);
    if (!data)
        return *this;
    memcpy(data->text, old->text, oldSize);
    memcpy(data->text + oldSize, extra->text, length);
    if (old->IsOneByte() && extra->IsOneByte())
        data->sizeWord.fetch_or(VStringData::kOneByteFlag, std::memory_order_relaxed);
    SetData(data);
    return *this;
}

VString& VString::operator+=(const char* text)
{
    Append(text, -1);
    return *this;
}

// Removes count characters from start on: 1 and 2 on "hello" give the offsets 1 and 3, a new size
// of 3 and the text "hlo". A start past the end removes nothing, and a count that is too large
// removes the rest.
bool VString::RemoveChars(size_t start, size_t count)
{
    const VStringData* old = Data();
    const size_t size = old->GetSize();
    if (count == 0 || size == 0)
        return true;
    size_t startOffset;
    size_t endOffset;
    if (old->IsOneByte())
    {
        if (start >= size)
            return true;
        startOffset = start;
        // Comparing with size - start avoids the sum start + count, which could overflow for a
        // count such as SIZE_MAX.
        endOffset = count >= size - start ? size : start + count;
    }
    else
    {
        startOffset = VUTF8::GetByteOffset(ClampIndex(start), old->text, static_cast<ptrdiff_t>(size));
        if (startOffset >= size)
            return true;
        const size_t end = count > SIZE_MAX - start ? SIZE_MAX : start + count;
        endOffset = VUTF8::GetByteOffset(ClampIndex(end), old->text, static_cast<ptrdiff_t>(size));
    }
    if (endOffset <= startOffset)
        return true;
    const size_t newSize = size - (endOffset - startOffset);
    if (newSize == 0)
    {
        Clear();
        return true;
    }
    VStringData* data = AllocData(GetHeap(), newSize);
    if (!data)
        return false;
    memcpy(data->text, old->text, startOffset);
    memcpy(data->text + startOffset, old->text + endOffset, size - endOffset);
    if (old->IsOneByte())
        data->sizeWord.fetch_or(VStringData::kOneByteFlag, std::memory_order_relaxed);
    SetData(data);
    return true;
}

// ---------------------------------------------------------------------------------------
// Hashes and comparisons

uint32_t VString::HashBytes(const void* bytes, size_t count, uint32_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    while (count > 0)
        h = p[--count] ^ (h * 33u);
    return h;
}

// Folds only A to Z, as CompareNoCase does, so texts that are equal there hash alike under the
// same seed.
uint32_t VString::HashBytesNoCase(const void* bytes, size_t count, uint32_t seed)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t h = seed;
    while (count > 0)
        h = FoldAscii(p[--count]) ^ (h * 33u);
    return h;
}

// Returns the difference of the first folded bytes that differ: "ab" against "AC" gives 98 - 99 =
// -1. Null counts as the empty text. Letters are ordered as lower case, so '_' comes before them.
int VString::CompareNoCase(const char* a, const char* b)
{
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++pa, ++pb)
    {
        const int ca = static_cast<int>(FoldAscii(*pa));
        const int cb = static_cast<int>(FoldAscii(*pb));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int VString::CompareNoCase(const VString& a, const VString& b)
{
    return CompareNoCase(a.ToCStr(), b.ToCStr());
}

// Compares the first length bytes of text with the whole of other. When one is a prefix of the
// other, the difference in length decides: "HELLO" with length 5 equals "hello", with length 3 it
// gives 3 - 5 = -2.
ptrdiff_t VString::CompareNoCaseLength(const char* text, const char* other, size_t length)
{
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text ? text : "");
    const unsigned char* o = reinterpret_cast<const unsigned char*>(other ? other : "");
    const ptrdiff_t otherLength = static_cast<ptrdiff_t>(strlen(reinterpret_cast<const char*>(o)));
    if (length == 0)
        return -otherLength;
    size_t i = 0;
    for (; i < length && t[i] != 0 && o[i] != 0; ++i)
    {
        const unsigned a = FoldAscii(t[i]);
        const unsigned b = FoldAscii(o[i]);
        if (a != b)
            return static_cast<ptrdiff_t>(a) - static_cast<ptrdiff_t>(b);
    }
    // A counted text that holds a NUL before its length ends there; otherwise "he" with
    // a length of 5 would equal "hello".
    if (i < length && t[i] == 0)
        length = i;
    return ClampIndex(length) - otherLength;
}

// ---------------------------------------------------------------------------------------
// HTML escaping

size_t VString::EscapeSpecialHTMLInto(VStringBuilder& out, const char* text, size_t from, size_t until)
{
    if (!text)
        return 0;
    const char* cursor = text + from;
    const char* const stop = text + until;
    while (cursor < stop)
    {
        const char* const at = cursor;
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c == 0)
            return size_t(at - text);
        switch (c)
        {
        case '"':
            out.Append("&quot;", 6);
            break;
        case '&':
            out.Append("&amp;", 5);
            break;
        case '\'':
            out.Append("&apos;", 6);
            break;
        case '<':
            out.Append("&lt;", 4);
            break;
        case '>':
            out.Append("&gt;", 4);
            break;
        default:
            if (c < 0x80)
                out.AppendByte(char(c));
            else
                out.AppendChar(c);
            break;
        }
    }
    return size_t(cursor - text);
}

void VString::EscapeSpecialHTML(const char* text, ptrdiff_t length, VString& out)
{
    (void)length;
    // The result is built apart from out, so text may point into out. If it cannot be moved there,
    // out is left empty instead of keeping its former text.
    VStringBuilder built;
    EscapeSpecialHTMLInto(built, text, 0, text ? strlen(text) : 0);
    if (!built.MoveTo(out))
        out.Clear();
}

namespace
{
// Byte-by-byte match of an entity name; a mismatch (the text's NUL included) stops it,
// so an entity cut by the end of the text is never read past.
size_t MatchEntity(const char* at, const char* entity)
{
    size_t i = 0;
    for (; entity[i] != 0; ++i)
    {
        if (at[i] != entity[i])
            return 0;
    }
    return i;
}
}

// Replaces each known entity once: "&amp;lt;" becomes "&lt;" and is not decoded further. An '&'
// that begins no known entity is kept and the text after it is copied as usual. An entity that
// begins before until is taken whole, so "&lt;" with an until of 1 returns 4.
size_t VString::UnescapeSpecialHTMLInto(VStringBuilder& out, const char* text, size_t from, size_t until)
{
    struct Entity
    {
        const char* name;
        char character;
    };
    // The names leave out the '&', which is already passed when they are matched, and include the
    // ';', without which an entity is not recognised.
    static const Entity kEntities[] = {{"quot;", '"'}, {"apos;", '\''}, {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}};

    if (!text)
        return 0;
    const char* cursor = text + from;
    const char* const stop = text + until;
    while (cursor < stop && *cursor != 0)
    {
        if (*cursor == '&')
        {
            ++cursor;
            char replacement = '&';
            for (const Entity& entity : kEntities)
            {
                if (const size_t matched = MatchEntity(cursor, entity.name))
                {
                    replacement = entity.character;
                    cursor += matched;
                    break;
                }
            }
            out.AppendByte(replacement);
            continue;
        }
        const char* const at = cursor;
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c == 0)
            return size_t(at - text);
        if (c < 0x80)
            out.AppendByte(char(c));
        else
            out.AppendChar(c);
    }
    return size_t(cursor - text);
}

void VString::UnescapeSpecialHTML(const char* text, ptrdiff_t length, VString& out)
{
    (void)length;
    VStringBuilder built;
    UnescapeSpecialHTMLInto(built, text, 0, text ? strlen(text) : 0);
    if (!built.MoveTo(out))
        out.Clear();
}

// ---------------------------------------------------------------------------------------
// The other string forms

VStringInOwnerHeap::VStringInOwnerHeap() : VString(kKindOwnerHeap) {}

VStringInOwnerHeap::VStringInOwnerHeap(const char* text) : VString(kKindOwnerHeap)
{
    ReplaceText(text, text ? strlen(text) : 0, false);
}

VStringInOwnerHeap::VStringInOwnerHeap(const VString& other) : VString(kKindOwnerHeap)
{
    AssignString(other);
}

VStringInOwnerHeap::VStringInOwnerHeap(const VStringInOwnerHeap& other) : VString(kKindOwnerHeap)
{
    AssignString(other);
}

VStringInHeap::VStringInHeap(VMemoryHeap* heap) : VString(kKindExplicitHeap), m_heap(heap) {}

VStringInHeap::VStringInHeap(const VString& other, VMemoryHeap* heap) : VString(kKindExplicitHeap), m_heap(heap)
{
    // Without a heap of its own the string takes the other's, so AssignString can share the block.
    // This must come before the call, which asks for the heap.
    if (!m_heap)
        m_heap = other.GetHeap();
    AssignString(other);
}

VStringInHeap::VStringInHeap(const VStringInHeap& other) : VString(kKindExplicitHeap), m_heap(other.m_heap)
{
    AssignString(other);
}

// ---------------------------------------------------------------------------------------
// VStringRange

VStringRange::VStringRange(const char* text) : data(text), size(text ? strlen(text) : 0) {}

// The token ends before the separator, a NUL or the end of the range, whichever comes first. The
// range itself does not move, and a leading separator gives an empty token.
VStringRange VStringRange::GetFirstToken(char separator) const
{
    size_t n = 0;
    while (n < size && data[n] != separator && data[n] != 0)
        ++n;
    return VStringRange(data, n);
}

void VStringRange::DropFront(size_t n)
{
    if (n > size)
        n = size;
    if (data)
        data += n;
    size -= n;
}

// Reads the leading digits of the first token and drops just those: "12,7" gives 12 and leaves
// ",7", so the caller has to drop the separator before the next number. Without a leading digit
// the default is returned and the range is unchanged.
uint32_t VStringRange::ParseUInt(uint32_t defaultValue, char separator)
{
    const VStringRange token = GetFirstToken(separator);
    if (token.size == 0 || token.data[0] < '0' || token.data[0] > '9')
        return defaultValue;
    uint64_t value = 0;
    size_t n = 0;
    for (; n < token.size && token.data[n] >= '0' && token.data[n] <= '9'; ++n)
    {
        value = value * 10 + static_cast<unsigned>(token.data[n] - '0');
        // Capping after each digit keeps the next multiplication within 64 bits, so a number of
        // any length ends at the maximum: "4294967296" gives 4294967295.
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    DropFront(n);
    return static_cast<uint32_t>(value);
}
