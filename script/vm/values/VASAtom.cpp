#include "script/vm/values/VASAtom.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUTF8.h"
#include "kernel/text/VUnicode.h"
#include "loader/states/QvxLogState.h"

static_assert(VASAtomTable::kNodesPerPage >= 32, "a node page holds a useful number of nodes");
static_assert(VASAtomTable::kShortBlockSize > VASAtomTable::kShortTextMax, "a short block holds its NUL");
static_assert(VASAtomTable::kShortBlockSize % alignof(void*) == 0, "a free short block holds the list link");

namespace
{
// The layout of a node page.
struct NodePage
{
    VASAtomTable* table;
    NodePage* next;
    VASAtomNode nodes[VASAtomTable::kNodesPerPage];
};
static_assert(sizeof(NodePage) <= VASAtomTable::kPageSize, "nodes fit their page");

// A chunk of short-text blocks: the chunk list link, then the blocks.
struct TextChunk
{
    TextChunk* next;
};
constexpr size_t kChunkHeader = VASAtomTable::kShortBlockSize;
constexpr size_t kBlocksPerChunk = (VASAtomTable::kChunkSize - kChunkHeader) / VASAtomTable::kShortBlockSize;

const char kEmptyText[] = "";

// A buffer of `size` bytes on the stack when it fits, else in the heap.
class TextScratch
{
public:
    TextScratch(VMemoryHeap* heap, size_t size) : m_heap(heap)
    {
        m_data = size <= sizeof(m_local) ? m_local : static_cast<char*>(heap->Alloc(size));
    }
    ~TextScratch()
    {
        if (m_data != m_local)
            m_heap->Free(m_data);
    }
    TextScratch(const TextScratch&) = delete;
    TextScratch& operator=(const TextScratch&) = delete;
    char* Data() { return m_data; }

private:
    VMemoryHeap* m_heap;
    char* m_data;
    char m_local[256];
};

// The bytes of a counted text with every character mapped (an embedded NUL stays a NUL).
// Returns the mapped length, or -1 when no scratch could be had.
ptrdiff_t MapText(TextScratch& scratch, const char* text, const char* end, uint32_t (*map)(uint32_t))
{
    char* out = scratch.Data();
    if (!out)
        return -1;
    size_t position = 0;
    for (const char* p = text; p < end;)
    {
        uint32_t c = VAS_NextCountedChar(p, end);
        if (c == 0)
            out[position++] = 0;
        else
            VUTF8::PutChar(out, &position, map(c));
    }
    out[position] = 0;
    return ptrdiff_t(position);
}

size_t MappedSize(const char* text, const char* end, uint32_t (*map)(uint32_t))
{
    size_t size = 0;
    for (const char* p = text; p < end;)
    {
        uint32_t c = VAS_NextCountedChar(p, end);
        size += c == 0 ? 1 : VUTF8::GetEncodedSize(map(c));
    }
    return size;
}

// Where the character walk begins a character, whatever bytes came before: at a byte
// that is no continuation byte (no character takes one in), and at one that follows five
// continuation bytes (a lead byte takes five at most). The last such place at or before
// `at`.
const char* CharStartAtOrBefore(const char* text, const char* at)
{
    auto continues = [](const char* p) { return (uint8_t(*p) & 0xC0) == 0x80; };
    for (const char* p = at; p > text; --p)
    {
        if (!continues(p))
            return p;
        if (p - text >= 5 && continues(p - 1) && continues(p - 2) && continues(p - 3) && continues(p - 4) &&
            continues(p - 5))
            return p;
    }
    return text;
}

// The bytes of text[begin, end) in lower case as MapText writes them, except that ASCII
// bytes stay as they are (the hash folds them alike); `out` has room for three bytes per
// byte read (no character grows more: a stray byte becomes U+FFFD). The end is a place
// where a character begins, or the text's end. Answers the bytes written.
size_t LowerPiece(char* out, const char* begin, const char* end)
{
    size_t position = 0;
    for (const char* p = begin; p < end;)
    {
        if (uint8_t(*p) < 0x80)
        {
            out[position++] = *p++;
            continue;
        }
        const uint32_t c = VAS_NextCountedChar(p, end);
        if (c == 0)
            out[position++] = 0;
        else
            VUTF8::PutChar(out, &position, VUnicode::ToLower(c));
    }
    return position;
}

// Maps every character of a counted text; the result goes into the table as a new atom.
VASAtomNode* InternMapped(VASAtomTable* table, const char* text, uint32_t length, uint32_t (*map)(uint32_t))
{
    const char* end = text + length;
    TextScratch scratch(table->GetHeap(), MappedSize(text, end, map) + 1);
    ptrdiff_t mapped = MapText(scratch, text, end, map);
    if (mapped < 0)
        return table->GetEmptyNode();
    return table->Intern(scratch.Data(), size_t(mapped));
}
}

// ---------------------------------------------------------------------------------------
// Nodes

VASAtomTable* VASAtomNode::GetTable() const
{
    return reinterpret_cast<NodePage*>(reinterpret_cast<uintptr_t>(this) & VASAtomTable::kPageMask)->table;
}

void VASAtomNode::Destroy()
{
    GetTable()->ReleaseNode(this);
}

VASAtomNode* VASAtomNode::SettleLoose()
{
    return GetTable()->InternLoose(this);
}

void VASAtomNode::MakeLowercase()
{
    VASAtomTable* table = GetTable();
    VASAtomNode* lower = InternMapped(table, text, length, VUnicode::ToLower);
    if (lower == this)
    {
        twin = this;
        return;
    }
    // The empty node stands for failure unless this text lowers to nothing, which no
    // non-empty text does.
    if (lower == table->GetEmptyNode() && length != 0)
        return;
    lower->AddRef();
    twin = lower;
}

VASAtomNode* VASAtomNode::ComputeTwin()
{
    MakeLowercase();
    return twin ? twin : GetTable()->GetEmptyNode();
}

// ---------------------------------------------------------------------------------------
// Handles

VASAtom& VASAtom::operator=(VASAtom&& other) noexcept
{
    if (this != &other)
    {
        VASAtomNode* old = m_node;
        m_node = other.m_node;
        other.m_node = nullptr;
        if (old)
            old->Release();
    }
    return *this;
}

void VASAtom::SetNode(VASAtomNode* node)
{
    if (node)
        node->AddRef();
    VASAtomNode* old = m_node;
    m_node = node;
    if (old)
        old->Release();
}

bool VASAtom::operator==(const char* text) const
{
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    return length == GetSize() && std::memcmp(GetText(), text, length) == 0;
}

VASAtom VASAtom::GetLowercase() const
{
    if (!m_node)
        return VASAtom();
    return VASAtom(m_node->GetTwin());
}

static int CompareBytes(const VASAtom& a, const VASAtom& b)
{
    uint32_t na = a.GetSize(), nb = b.GetSize();
    int c = std::memcmp(a.GetText(), b.GetText(), na < nb ? na : nb);
    if (c != 0)
        return c;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

bool VASAtom::LessThan(const VASAtom& other) const
{
    return CompareBytes(*this, other) < 0;
}

bool VASAtom::GreaterThan(const VASAtom& other) const
{
    return CompareBytes(*this, other) > 0;
}

namespace
{
// Reads a UTF-8 text as UTF-16 code units, splitting characters above U+FFFF into
// surrogate pairs, up to a NUL or the byte length.
class WideReader
{
public:
    WideReader(const char* text, const char* end, bool fold) : m_cursor(text), m_end(end), m_fold(fold) {}

    // The next unit; 0 at the end.
    uint32_t Next()
    {
        if (m_pendingLow)
        {
            uint32_t low = m_pendingLow;
            m_pendingLow = 0;
            return low;
        }
        if (m_cursor >= m_end)
            return 0;
        uint32_t c = VUTF8::NextChar(&m_cursor);
        if (c == 0)
        {
            m_cursor = m_end;
            return 0;
        }
        if (m_fold)
            c = VUnicode::ToLower(c);
        char16_t units[2];
        if (VUTF8::PutWideChar(units, c) == 2)
            m_pendingLow = units[1];
        return units[0];
    }

private:
    const char* m_cursor;
    const char* m_end;
    bool m_fold;
    uint32_t m_pendingLow = 0;
};
}

int VASAtom::CompareWide(const char* text, ptrdiff_t length, bool ignoreCase) const
{
    if (!text)
        text = "";
    size_t size = length < 0 ? std::strlen(text) : size_t(length);
    WideReader a(GetText(), GetText() + GetSize(), ignoreCase);
    WideReader b(text, text + size, ignoreCase);
    for (;;)
    {
        uint32_t ua = a.Next(), ub = b.Next();
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (ua == 0)
            return 0;
    }
}

uint32_t VASAtom::GetLength() const
{
    if (!m_node)
        return 0;
    if (m_node->hashAndFlags & VASAtomNode::kFlagAscii)
        return m_node->length;
    const char* p = m_node->text;
    const char* end = p + m_node->length;
    // Most texts are plain ASCII (fresh ones, joined by a loop, included): one pass over
    // the bytes settles them without decoding.
    const char* scan = p;
    while (scan < end && uint8_t(*scan) < 0x80)
        ++scan;
    if (scan == end)
    {
        m_node->hashAndFlags |= VASAtomNode::kFlagAscii;
        return m_node->length;
    }
    uint32_t count = 0;
    bool ascii = true;
    while (p < end)
    {
        ascii = ascii && uint8_t(*p) < 0x80;
        VAS_NextCountedChar(p, end);
        ++count;
    }
    // A stray byte of 0x80 or more is one character too, but it reads as U+FFFD (or 0
    // before a NUL), not as its byte value: only plain ASCII may be read byte for byte.
    if (ascii)
        m_node->hashAndFlags |= VASAtomNode::kFlagAscii;
    return count;
}

uint32_t VASAtom::GetCharAt(uint32_t index) const
{
    if (!m_node)
        return 0;
    if (GetLength() == m_node->length)
    {
        // One byte a character: character `index` starts at byte `index`, but a stray
        // byte still decodes to the character the walk would give.
        if (index >= m_node->length)
            return 0;
        const char* at = m_node->text + index;
        return VAS_NextCountedChar(at, m_node->text + m_node->length);
    }
    const char* p = m_node->text;
    const char* end = p + m_node->length;
    for (uint32_t i = 0; p < end; ++i)
    {
        uint32_t c = VAS_NextCountedChar(p, end);
        if (i == index)
            return c;
    }
    return 0;
}

bool VASAtom::IsPath() const
{
    if (!m_node)
        return false;
    uint32_t& word = m_node->hashAndFlags;
    if (!(word & VASAtomNode::kFlagPathTested))
    {
        word |= VASAtomNode::kFlagPathTested;
        const char* text = m_node->text;
        bool candidate = false;
        for (uint32_t i = 0; i < m_node->length && !candidate; ++i)
            candidate = text[i] == ':' || text[i] == '/' || text[i] == '.';
        if (!candidate)
            word |= VASAtomNode::kFlagNotPath;
    }
    return !(word & VASAtomNode::kFlagNotPath);
}

VASAtom VASAtom::AppendChar(uint32_t codePoint) const
{
    if (!m_node)
        return VASAtom();
    char bytes[8];
    size_t size = 0;
    VUTF8::PutChar(bytes, &size, codePoint);
    return VASAtom(m_node->GetTable()->InternConcat(m_node->text, m_node->length, bytes, size));
}

VASAtom VASAtom::Substring(uint32_t start, uint32_t end) const
{
    if (!m_node)
        return VASAtom();
    VASAtomTable* table = m_node->GetTable();
    if (start >= end)
        return VASAtom(table->GetEmptyNode());
    const char* text = m_node->text;
    const char* limit = text + m_node->length;
    if (GetLength() == m_node->length)
    {
        if (start >= m_node->length)
            return VASAtom(table->GetEmptyNode());
        if (end > m_node->length)
            end = m_node->length;
        return VASAtom(table->Intern(text + start, end - start));
    }
    const char* p = text;
    uint32_t i = 0;
    for (; i < start && p < limit; ++i)
        VAS_NextCountedChar(p, limit);
    const char* first = p;
    for (; i < end && p < limit; ++i)
        VAS_NextCountedChar(p, limit);
    return VASAtom(table->Intern(first, size_t(p - first)));
}

VASAtom VASAtom::ToUpperCase() const
{
    if (!m_node)
        return VASAtom();
    return VASAtom(InternMapped(m_node->GetTable(), m_node->text, m_node->length, VUnicode::ToUpper));
}

VASAtom VASAtom::ConcatCStr(const char* text) const
{
    if (!m_node)
        return VASAtom();
    return VASAtom(m_node->GetTable()->InternConcat(m_node->text, m_node->length, text, text ? std::strlen(text) : 0));
}

VASAtom VASAtom::Concat(const VASAtom& other) const
{
    if (!m_node)
        return other;
    return VASAtom(m_node->GetTable()->InternConcat(m_node->text, m_node->length, other.GetText(), other.GetSize()));
}

void VASAtom::AssignCStr(const char* text)
{
    if (m_node)
        SetNode(m_node->GetTable()->InternCStr(text));
}

void VASAtom::AppendCStr(const char* text)
{
    if (m_node)
        *this = ConcatCStr(text);
}

// ---------------------------------------------------------------------------------------
// The table

bool VASAtomTable::NodeHashTraits::Equal(const VASAtomNode* stored, const Key& key)
{
    // All bytes count: texts that differ after an embedded NUL are different atoms.
    return stored->length == key.length && std::memcmp(stored->text, key.text, key.length) == 0;
}

uint32_t VASAtomTable::HashText(const char* text, size_t length)
{
    // A text and its lower-case twin must share their home slot in every member table
    // (SWF 6 names are found through twins within the home chain). Folding A-Z is
    // enough for ASCII; other texts are hashed in their lower-case form, or a non-ASCII
    // name and its twin were found in each other's place only when the table was small.
    const char* end = text + length;
    const char* p = text;
    while (p < end && uint8_t(*p) < 0x80)
        ++p;
    if (p == end)
        return VString::HashBytesNoCase(text, length, VString::kHashSeed) & VASAtomNode::kHashMask;
    // The lower-case form is made and hashed a piece at a time, in a buffer of the stack:
    // the hash takes the bytes last first, so the pieces go from the end, each cut where a
    // character begins, and the hash of each goes on from the one after it. A long text
    // (a join's, a file's) is hashed without a copy of its size or a second walk.
    constexpr size_t kPiece = 1024;
    char lowered[3 * (kPiece + 5)];
    uint32_t hash = VString::kHashSeed;
    const char* pieceEnd = end;
    while (pieceEnd > p)
    {
        // A start lies at most five bytes before any place: a piece holds kPiece + 5 bytes
        // at most.
        const char* begin = size_t(pieceEnd - p) > kPiece ? CharStartAtOrBefore(p, pieceEnd - kPiece) : p;
        hash = VString::HashBytesNoCase(lowered, LowerPiece(lowered, begin, pieceEnd), hash);
        pieceEnd = begin;
    }
    // The ASCII start is its own lower case, as far as the hash goes.
    return VString::HashBytesNoCase(text, size_t(p - text), hash) & VASAtomNode::kHashMask;
}

VASAtomTable::VASAtomTable(VMemoryHeap* heap) : m_heap(heap)
{
    VASAtomNode* node = TakeFreeNode();
    if (!node)
        return;
    node->text = kEmptyText;
    node->twin = node;
    node->count = 1;
    node->length = 0;
    node->hashAndFlags = HashText(kEmptyText, 0) | VASAtomNode::kFlagBuiltin | VASAtomNode::kFlagStaticText;
    m_emptyNode = node;
    if (!m_nodes.Add(node))
    {
        node->text = nullptr;
        m_emptyNode = nullptr;
    }
}

VASAtomTable* VASAtomTable::Create(VMemoryHeap* heap)
{
    VASAtomTable* table = new (heap) VASAtomTable(heap);
    if (table && !table->m_emptyNode)
    {
        table->Release();
        return nullptr;
    }
    return table;
}

VASAtomNode* VASAtomTable::Find(const Key& key) const
{
    int32_t index = m_nodes.FindIndex(key);
    return index < 0 ? nullptr : m_nodes.EntryAt(uint32_t(index)).key;
}

VASAtomNode* VASAtomTable::TakeFreeNode()
{
    if (!m_freeNodes)
    {
        NodePage* page = static_cast<NodePage*>(m_heap->AllocAligned(kPageSize, kPageSize, &VAllocInfo::ActionScript));
        if (!page)
            return nullptr;
        page->table = this;
        page->next = static_cast<NodePage*>(m_pages);
        m_pages = page;
        for (size_t i = kNodesPerPage; i-- > 0;)
        {
            VASAtomNode& n = page->nodes[i];
            n.text = nullptr;
            n.count = 0;
            n.hashAndFlags = 0;
            n.length = 0;
            n.twin = m_freeNodes;
            m_freeNodes = &n;
        }
    }
    VASAtomNode* node = m_freeNodes;
    m_freeNodes = node->twin;
    node->twin = nullptr;
    return node;
}

char* VASAtomTable::AllocText(size_t length)
{
    if (length > kShortTextMax)
        return static_cast<char*>(m_heap->Alloc(length + 1, &VAllocInfo::ActionScript));
    if (!m_freeBlocks)
    {
        char* chunk = static_cast<char*>(m_heap->AllocAligned(kChunkSize, kShortBlockSize, &VAllocInfo::ActionScript));
        if (!chunk)
            return nullptr;
        reinterpret_cast<TextChunk*>(chunk)->next = static_cast<TextChunk*>(m_chunks);
        m_chunks = chunk;
        for (size_t i = kBlocksPerChunk; i-- > 0;)
        {
            void** block = reinterpret_cast<void**>(chunk + kChunkHeader + i * kShortBlockSize);
            *block = m_freeBlocks;
            m_freeBlocks = block;
        }
    }
    void** block = static_cast<void**>(m_freeBlocks);
    m_freeBlocks = *block;
    return reinterpret_cast<char*>(block);
}

void VASAtomTable::FreeText(char* text, uint32_t length)
{
    if (length > kShortTextMax)
    {
        m_heap->Free(text);
        return;
    }
    void** block = reinterpret_cast<void**>(text);
    *block = m_freeBlocks;
    m_freeBlocks = block;
}

VASAtomNode* VASAtomTable::Insert(VASAtomNode* node, const char* text, size_t length, uint32_t hash, uint32_t flags)
{
    node->text = text;
    node->twin = nullptr;
    node->count = 0;
    node->length = uint32_t(length);
    node->hashAndFlags = hash | flags;
    if (m_nodes.Add(node))
        return node;
    if (!(flags & VASAtomNode::kFlagStaticText))
        FreeText(const_cast<char*>(text), uint32_t(length));
    node->text = nullptr;
    node->twin = m_freeNodes;
    m_freeNodes = node;
    return m_emptyNode;
}

VASAtomNode* VASAtomTable::Intern(const char* text, size_t length)
{
    if (length > m_maxTextLength)
        return m_emptyNode;
    if (!text)
        text = kEmptyText, length = 0;
    Key key{text, length, HashText(text, length)};
    if (VASAtomNode* found = Find(key))
        return found;
    VASAtomNode* node = TakeFreeNode();
    if (!node)
        return m_emptyNode;
    char* copy = AllocText(length);
    if (!copy)
    {
        node->twin = m_freeNodes;
        m_freeNodes = node;
        return m_emptyNode;
    }
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return Insert(node, copy, length, key.hash, 0);
}

VASAtomNode* VASAtomTable::InternCStr(const char* text)
{
    if (!text)
        return m_emptyNode;
    return Intern(text, std::strlen(text));
}

VASAtomNode* VASAtomTable::InternStatic(const char* text, size_t length, uint32_t extraFlags)
{
    if (length > m_maxTextLength)
        return m_emptyNode;
    if (!text)
        text = kEmptyText, length = 0;
    Key key{text, length, HashText(text, length)};
    if (VASAtomNode* found = Find(key))
    {
        found->hashAndFlags |= extraFlags & ~VASAtomNode::kHashMask;
        return found;
    }
    VASAtomNode* node = TakeFreeNode();
    if (!node)
        return m_emptyNode;
    return Insert(node, text, length, key.hash,
                  VASAtomNode::kFlagStaticText | (extraFlags & ~VASAtomNode::kHashMask));
}

VASAtomNode* VASAtomTable::InternWide(const char16_t* text)
{
    if (!text)
        return m_emptyNode;
    size_t size = VUTF8::GetEncodedLengthOfWide(text, -1);
    TextScratch scratch(m_heap, size + 1);
    if (!scratch.Data())
        return m_emptyNode;
    VUTF8::EncodeWide(scratch.Data(), text, -1);
    return Intern(scratch.Data(), size);
}

VASAtomNode* VASAtomTable::InternConcat(const char* text1, size_t length1, const char* text2, size_t length2)
{
    // Added in 64 bits: two texts near the limit must not wrap into a short length.
    uint64_t length = uint64_t(length1) + uint64_t(length2);
    if (length > m_maxTextLength)
        return m_emptyNode;
    if (length2 == 0)
        return Intern(text1, length1);
    if (length1 == 0)
        return Intern(text2, length2);
    char* joined = AllocText(size_t(length));
    if (!joined)
        return m_emptyNode;
    std::memcpy(joined, text1, length1);
    std::memcpy(joined + length1, text2, length2);
    joined[length] = 0;
    Key key{joined, size_t(length), HashText(joined, size_t(length))};
    if (VASAtomNode* found = Find(key))
    {
        FreeText(joined, uint32_t(length));
        return found;
    }
    VASAtomNode* node = TakeFreeNode();
    if (!node)
    {
        FreeText(joined, uint32_t(length));
        return m_emptyNode;
    }
    return Insert(node, joined, size_t(length), key.hash, 0);
}

namespace
{
// The buffer of loose texts: the bytes of the longest text built in it so far, which the
// loose nodes of its shorter texts share. Bytes below `used` never change, so a node's
// text stays as it was whatever is appended after it.
struct LooseBuffer
{
    uint32_t capacity; // bytes the buffer holds
    uint32_t used;     // bytes written: the length of the longest node in it
    uint32_t holders;  // loose nodes whose text lies in it
    uint32_t unused;
};
constexpr size_t kLooseHeader = sizeof(LooseBuffer);

LooseBuffer* BufferOf(const VASAtomNode* node)
{
    return reinterpret_cast<LooseBuffer*>(const_cast<char*>(node->text) - kLooseHeader);
}
char* BytesOf(LooseBuffer* buffer)
{
    return reinterpret_cast<char*>(buffer) + kLooseHeader;
}
}

void VASAtomTable::DropLooseBuffer(VASAtomNode* node)
{
    LooseBuffer* buffer = BufferOf(node);
    if (--buffer->holders == 0)
        m_heap->Free(buffer);
}

VASAtomNode* VASAtomTable::InternLoose(VASAtomNode* node)
{
    if (!node->twin)
    {
        VASAtomNode* atom = Intern(node->text, node->length);
        atom->AddRef();
        node->twin = atom;
    }
    return node->twin;
}

VASAtomNode* VASAtomTable::AppendLoose(VASAtomNode* base, const char* text, size_t length, uint64_t* copied)
{
    const uint64_t total = uint64_t(base->length) + uint64_t(length);
    // Past the limit the append is left to the ordinary join, which reports it.
    const uint64_t limit = m_maxTextLength;
    if (total > limit)
        return nullptr;
    // Held once: only the caller sees the node, which may take the longer text itself.
    const bool growInPlace = base->IsLoose() && base->count == 1;
    LooseBuffer* const old = base->IsLoose() ? BufferOf(base) : nullptr;
    if (old && old->used == base->length && total <= old->capacity)
    {
        // The text ends where the buffer's bytes end: the new bytes go after it and
        // the longer text shares the buffer.
        VASAtomNode* node = growInPlace ? base : TakeFreeNode();
        if (!node)
            return nullptr;
        std::memcpy(BytesOf(old) + base->length, text, length);
        old->used = uint32_t(total);
        if (copied)
            *copied = length;
        if (node == base)
        {
            base->length = uint32_t(total);
            // The atom of the old text no longer stands for it.
            if (VASAtomNode* atom = base->twin)
            {
                base->twin = nullptr;
                atom->Release();
            }
            return base;
        }
        ++old->holders;
        node->text = BytesOf(old);
        node->twin = nullptr;
        node->count = 0;
        node->length = uint32_t(total);
        node->hashAndFlags = VASAtomNode::kFlagLoose;
        return node;
    }
    // A new buffer with room to grow, the text copied into it.
    const uint64_t wanted = total * 2 > 64 ? total * 2 : 64;
    const uint64_t capacity = wanted < limit ? wanted : limit;
    auto* buffer = static_cast<LooseBuffer*>(m_heap->Alloc(size_t(kLooseHeader + capacity), &VAllocInfo::ActionScript));
    if (!buffer)
        return nullptr;
    VASAtomNode* node = growInPlace ? base : TakeFreeNode();
    if (!node)
    {
        m_heap->Free(buffer);
        return nullptr;
    }
    buffer->capacity = uint32_t(capacity);
    buffer->used = uint32_t(total);
    buffer->holders = 1;
    buffer->unused = 0;
    // The appended bytes may lie in the old buffer (s += s): both copies are made before
    // it can go.
    char* at = BytesOf(buffer);
    std::memcpy(at, base->text, base->length);
    std::memcpy(at + base->length, text, length);
    if (copied)
        *copied = total;
    if (node == base)
    {
        DropLooseBuffer(base);
        if (VASAtomNode* atom = base->twin)
        {
            base->twin = nullptr;
            atom->Release();
        }
    }
    else
    {
        node->twin = nullptr;
        node->count = 0;
        node->hashAndFlags = VASAtomNode::kFlagLoose;
    }
    node->text = at;
    node->length = uint32_t(total);
    return node;
}

void VASAtomTable::SetLogAndMovieName(QvxLogState* log, const VString& name)
{
    if (log)
        log->AddRef();
    if (m_log)
        m_log->Release();
    m_log = log;
    m_movieName = name;
}

void VASAtomTable::ReleaseNode(VASAtomNode* node)
{
    if (node == m_emptyNode)
        return;
    VASAtomNode* twin = node->twin;
    node->twin = nullptr;
    // Removed before the twin is released: a release of the twin never reaches back here.
    // A loose node was never in the set; its twin is its atom, when one was made.
    if (node->IsLoose())
        DropLooseBuffer(node);
    else
    {
        m_nodes.Remove(node);
        if (!(node->hashAndFlags & VASAtomNode::kFlagStaticText))
            FreeText(const_cast<char*>(node->text), node->length);
    }
    node->text = nullptr;
    node->hashAndFlags = 0;
    node->length = 0;
    node->twin = m_freeNodes;
    m_freeNodes = node;
    if (twin && twin != node)
        twin->Release();
}

void VASAtomTable::ReportLeaks()
{
    constexpr int kListedTexts = 16;
    int leaked = 0;
    VStringBuffer items(m_heap);
    for (NodePage* page = static_cast<NodePage*>(m_pages); page; page = page->next)
    {
        for (VASAtomNode& node : page->nodes)
        {
            if (!node.text || &node == m_emptyNode)
                continue;
            if (leaked < kListedTexts)
            {
                items.AppendText(leaked == 0 ? "'" : ", '");
                items.AppendText(node.text, node.length);
                items.AppendText("'");
            }
            ++leaked;
        }
    }
    if (leaked > 0 && m_log)
    {
        QvxLogState::LogScriptError(m_log, "ActionScript Memory leaks in movie '%s', including %d string nodes\n",
                                    m_movieName.ToCStr(), leaked);
        QvxLogState::LogScriptError(m_log, "Leaked string content: %s\n", items.ToCStr());
    }
}

VASAtomTable::~VASAtomTable()
{
    ReportLeaks();
    NodePage* page = static_cast<NodePage*>(m_pages);
    while (page)
    {
        for (VASAtomNode& node : page->nodes)
            if (node.text && node.IsLoose())
                DropLooseBuffer(&node);
            else if (node.text && !(node.hashAndFlags & VASAtomNode::kFlagStaticText) && node.length > kShortTextMax)
                m_heap->Free(const_cast<char*>(node.text));
        NodePage* next = page->next;
        m_heap->Free(page);
        page = next;
    }
    TextChunk* chunk = static_cast<TextChunk*>(m_chunks);
    while (chunk)
    {
        TextChunk* next = chunk->next;
        m_heap->Free(chunk);
        chunk = next;
    }
    m_movieName.Clear();
    if (m_log)
        m_log->Release();
    m_nodes.Clear();
}

VASAtom VAS_ExtractString(const VASAtom& text, int64_t start, int64_t count)
{
    int64_t length = text.GetLength();
    if (count == 0 || start >= length)
        return text.Substring(0, 0);
    if (start < 0)
        start = 0;
    if (count < 0 || count > length - start)
        count = length - start;
    return text.Substring(uint32_t(start), uint32_t(start + count));
}

uint32_t VAS_NextCountedChar(const char*& cursor, const char* end)
{
    const uint8_t first = uint8_t(*cursor);
    if (first < 0x80)
    {
        ++cursor;
        return first;
    }
    const char* before = cursor;
    uint32_t c = VUTF8::NextChar(&cursor);
    // A text cut inside a character ends there.
    if (cursor > end)
        cursor = end;
    if (cursor == before)
        ++cursor;
    return c;
}
