#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"

class VMemoryHeap;
class QvxLogState;
class VASAtomTable;

// Every string of the script machine is an atom: a counted node of the movie instance's
// atom table holding one interned UTF-8 text. Equal texts are the same node, so names
// compare by pointer; a node can carry its lower-case twin, through which movies of SWF
// version 6 and older compare names without regard to case. The one exception is a
// text being built by appends (a loose node, see VASAtomTable::AppendLoose), which a
// value may hold until something reads it as a text: it becomes an atom then.
//
// Nodes live in pages aligned to their own size; the first word of a page names the
// owning table, so every node operation finds its table from the node's address. Counts
// are plain: atoms belong to the thread that advances their movie.
struct VASAtomNode
{
    // Flags of the hash-and-flags word.
    static constexpr uint32_t kHashMask = 0x00FFFFFFu;
    static constexpr uint32_t kFlagBuiltin = 0x80000000u;       // a built-in name (also the empty node)
    static constexpr uint32_t kFlagStaticText = 0x40000000u;    // the text is not the table's to free
    static constexpr uint32_t kFlagCharacterMember = 0x20000000u;
    static constexpr uint32_t kFlagCharacterMemberNoCase = 0x10000000u;
    static constexpr uint32_t kFlagAscii = 0x08000000u;         // cached: characters == bytes
    static constexpr uint32_t kFlagPathTested = 0x04000000u;    // cached: IsPath has looked
    static constexpr uint32_t kFlagNotPath = 0x02000000u;       // cached: not a path candidate
    // A text being built (see VASAtomTable::AppendLoose): not in the table, so not an
    // atom yet. Only values hold one (a register, the stack, a local, a member, an
    // element); what reads a value's text through VASVariant::GetAtomNode gets its atom.
    static constexpr uint32_t kFlagLoose = 0x01000000u;

    // NUL-terminated UTF-8 bytes; null while the node is free. A loose node's `length`
    // bytes are followed by whatever was appended after them, not always by a NUL.
    const char* text;
    // The node of the lower-case form (the node itself, uncounted, when the text is lower
    // case already; else counted); null until computed. Links the free list while free.
    // A loose node keeps its atom here instead (counted; null until made).
    VASAtomNode* twin;
    uint32_t count;
    uint32_t hashAndFlags;
    uint32_t length;

    uint32_t GetHash() const { return hashAndFlags & kHashMask; }
    bool IsLoose() const { return (hashAndFlags & kFlagLoose) != 0; }
    // The atom of the node's text: the node itself, or for a loose node the atom it keeps
    // (made on first use; see VASAtomTable::InternLoose).
    VASAtomNode* Settled() { return IsLoose() ? SettleLoose() : this; }
    // Whether IsPath has looked at the node's text and found no path in it.
    static bool IsKnownPlain(const VASAtomNode* node)
    {
        constexpr uint32_t kPlain = kFlagPathTested | kFlagNotPath;
        return node && (node->hashAndFlags & kPlain) == kPlain;
    }
    VASAtomTable* GetTable() const;
    // Whether a name looked up through `node` may be a built-in one: a built-in node, or
    // when case is ignored one whose lower-case twin is (a twin not made yet is not
    // known). Names of a script's own members are not, and lookups skip the comparisons
    // with the built-in names for them.
    static bool MayBeBuiltin(const VASAtomNode* node, bool caseSensitive)
    {
        if (!node || (node->hashAndFlags & kFlagBuiltin))
            return true;
        if (caseSensitive)
            return false;
        return !node->twin || (node->twin->hashAndFlags & kFlagBuiltin);
    }

    void AddRef() { ++count; }
    void Release()
    {
        if (--count == 0)
            Destroy();
    }
    // Returns the node to its table's free list (the count has reached zero).
    void Destroy();
    // Computes the lower-case twin (see the field).
    void MakeLowercase();
    // The twin, computed on first use; the empty-string node when it cannot be had.
    // Case-insensitive lookups ask for it at every comparison, so a computed twin is
    // answered in line.
    VASAtomNode* GetTwin() { return twin ? twin : ComputeTwin(); }

private:
    VASAtomNode* ComputeTwin();
    VASAtomNode* SettleLoose();
};

// The handle used everywhere: one pointer to a node, counted. A default handle holds no
// node and reads as the empty text.
class VASAtom
{
public:
    VASAtom() = default;
    // Takes a reference on the node (which may be fresh from Intern, with count 0).
    explicit VASAtom(VASAtomNode* node) : m_node(node)
    {
        if (m_node)
            m_node->AddRef();
    }
    VASAtom(const VASAtom& other) : VASAtom(other.m_node) {}
    VASAtom(VASAtom&& other) noexcept : m_node(other.m_node) { other.m_node = nullptr; }
    ~VASAtom()
    {
        if (m_node)
            m_node->Release();
    }
    VASAtom& operator=(const VASAtom& other)
    {
        SetNode(other.m_node);
        return *this;
    }
    VASAtom& operator=(VASAtom&& other) noexcept;
    void SetNode(VASAtomNode* node);

    VASAtomNode* GetNode() const { return m_node; }
    bool IsNull() const { return m_node == nullptr; }
    const char* GetText() const { return m_node ? m_node->text : ""; }
    // Byte length without the NUL.
    uint32_t GetSize() const { return m_node ? m_node->length : 0; }
    bool IsEmpty() const { return GetSize() == 0; }

    bool operator==(const VASAtom& other) const { return m_node == other.m_node; }
    bool operator!=(const VASAtom& other) const { return m_node != other.m_node; }
    // Byte comparison with a NUL-terminated text.
    bool operator==(const char* text) const;

    // The lower-case twin with a reference (the empty-string node when it cannot be had).
    VASAtom GetLowercase() const;
    // Case-sensitive: same node; otherwise the twins of both are compared. In line:
    // member code compares each name with the special names this way.
    bool EqualsVersioned(const VASAtom& other, bool caseSensitive) const
    {
        if (m_node == other.m_node)
            return true;
        if (caseSensitive || !m_node || !other.m_node)
            return false;
        return m_node->GetTwin() == other.m_node->GetTwin();
    }
    // Whether both lower-case twins are one atom (twins are made on first use).
    static bool EqualsIgnoreCase(const VASAtom& a, const VASAtom& b) { return a.EqualsVersioned(b, false); }
    // Unsigned byte order of the two texts.
    bool LessThan(const VASAtom& other) const;
    bool GreaterThan(const VASAtom& other) const;
    // UTF-16 code-unit order against a UTF-8 text (byte length, or -1 up to the NUL),
    // upper case folded through the kernel's Unicode map when asked; < 0, 0, > 0.
    int CompareWide(const char* text, ptrdiff_t length, bool ignoreCase) const;

    // Characters (UTF-8 decoded); remembers when it equals the byte length.
    uint32_t GetLength() const;
    // The code point at a character index; 0 past the end.
    uint32_t GetCharAt(uint32_t index) const;
    // True when the text holds ':', '/' or '.'; the answer is cached in the node.
    bool IsPath() const;

    // New atoms of the same table.
    VASAtom AppendChar(uint32_t codePoint) const;
    // Characters [start, end); equal bounds give the empty text; end is clamped.
    VASAtom Substring(uint32_t start, uint32_t end) const;
    VASAtom ToUpperCase() const;
    VASAtom ConcatCStr(const char* text) const;
    VASAtom Concat(const VASAtom& other) const;
    // Replace this handle's node.
    void AssignCStr(const char* text);
    void AppendCStr(const char* text);

private:
    VASAtomNode* m_node = nullptr;
};

// One table per movie instance, in the instance heap. Interning never fails: when no
// node or text memory can be had the empty-string node stands in, so text built from it
// is simply empty. Destroying the table reports the atoms still alive as leaks.
class VASAtomTable : public VRefCounted
{
public:
    // Node pages: this size and alignment, the owning table in word 0 and the page list
    // in word 1, then the nodes.
    static constexpr size_t kPageSize = 2048;
    static constexpr uintptr_t kPageMask = ~uintptr_t(kPageSize - 1);
    static constexpr size_t kNodesPerPage = (kPageSize - 2 * sizeof(void*)) / sizeof(VASAtomNode);
    // Texts of up to this many bytes live in fixed blocks of chunks instead of the heap.
    static constexpr uint32_t kShortTextMax = 11;
    static constexpr size_t kShortBlockSize = 16;
    static constexpr size_t kChunkSize = 2048;
    // Texts are at most this long (the size limit of a string); longer ones intern as
    // empty, and the script operations that would make one refuse it first. A table may
    // be given a lower limit (tests reach it without gigabytes of text).
    static constexpr uint64_t kMaxTextLength = 0x7FFFFFFF;
    uint64_t GetMaxTextLength() const { return m_maxTextLength; }
    void SetMaxTextLength(uint64_t length) { m_maxTextLength = length < kMaxTextLength ? length : kMaxTextLength; }

    // A new table in the heap, or null when its first node page cannot be had.
    static VASAtomTable* Create(VMemoryHeap* heap);

    VMemoryHeap* GetHeap() const { return m_heap; }
    // The node of the text, with no reference added (a new node has count 0).
    VASAtomNode* Intern(const char* text, size_t length);
    VASAtomNode* InternCStr(const char* text);
    // As Intern, but a new node keeps pointing at the caller's text (which must outlive
    // the table); the extra flags are ORed in also when the node existed.
    VASAtomNode* InternStatic(const char* text, size_t length, uint32_t extraFlags);
    // A NUL-terminated 16-bit text.
    VASAtomNode* InternWide(const char16_t* text);
    // The concatenation, built once in its final place.
    VASAtomNode* InternConcat(const char* text1, size_t length1, const char* text2, size_t length2);
    VASAtomNode* GetEmptyNode() { return m_emptyNode; }
    // A text built by appends (s += x in a loop) is no atom until something needs one:
    // hashing and interning every intermediate text would make the loop quadratic. The
    // node of base's text followed by the bytes, with no reference added, or null when
    // the text would pass the longest text or memory runs out (the caller then joins
    // the usual way). Loose texts live in growing buffers: when base is a loose text
    // that ends where its buffer's bytes end, the bytes go after it in place and the new
    // node shares the buffer (base's text, shorter, stays as it was); else a new buffer
    // with room to grow gets a copy. A loose base held once (count 1: the caller's hold,
    // which the answer replaces) is itself the answer. `copied`, when given, gets the
    // bytes written.
    VASAtomNode* AppendLoose(VASAtomNode* base, const char* text, size_t length, uint64_t* copied = nullptr);
    // The atom of a loose node's text (the empty node when it cannot be had), no
    // reference added; the node keeps it (counted, in its twin field) until its text
    // grows, so reading a built text again costs no new hashing.
    VASAtomNode* InternLoose(VASAtomNode* node);
    // Loose texts of more bytes than this are built by appends rather than interned at
    // every join: below it, interning each step costs little.
    static constexpr uint32_t kLooseFrom = 256;

    // The log and movie name of the leak report.
    void SetLogAndMovieName(QvxLogState* log, const VString& name);

    // Live nodes (the empty-string node included).
    uint32_t GetNodeCount() const { return m_nodes.Size(); }

protected:
    explicit VASAtomTable(VMemoryHeap* heap);
    ~VASAtomTable() override;

private:
    friend struct VASAtomNode;

    struct Key
    {
        const char* text;
        size_t length;
        uint32_t hash;
    };
    struct NodeHashTraits
    {
        static constexpr bool kStoresHash = false;
        static uint32_t Hash(const VASAtomNode* node) { return node->GetHash(); }
        static uint32_t Hash(const Key& key) { return key.hash; }
        static bool Equal(const VASAtomNode* stored, const VASAtomNode* node) { return stored == node; }
        static bool Equal(const VASAtomNode* stored, const Key& key);
    };
    using NodeSet = VHashSet<VASAtomNode*, void, NodeHashTraits, VElementTraits<VHashNoValue>, VOwnerStorage<>>;

    static uint32_t HashText(const char* text, size_t length);
    VASAtomNode* Find(const Key& key) const;
    VASAtomNode* TakeFreeNode();
    char* AllocText(size_t length);
    void FreeText(char* text, uint32_t length);
    // Puts a node whose text is set into the set; on failure frees the text (unless
    // static) and answers the empty-string node.
    VASAtomNode* Insert(VASAtomNode* node, const char* text, size_t length, uint32_t hash, uint32_t flags);
    void ReleaseNode(VASAtomNode* node);
    // Drops a loose node's hold on its buffer.
    void DropLooseBuffer(VASAtomNode* node);
    void ReportLeaks();

    NodeSet m_nodes;
    VMemoryHeap* m_heap;
    VASAtomNode* m_freeNodes = nullptr;
    void* m_pages = nullptr;
    void* m_freeBlocks = nullptr;
    void* m_chunks = nullptr;
    VASAtomNode* m_emptyNode = nullptr;
    QvxLogState* m_log = nullptr;
    VStringInOwnerHeap m_movieName;
    uint64_t m_maxTextLength = kMaxTextLength;
};

// An atom handle is one counted pointer that nothing points into: arrays may move it.
template <>
struct VIsBitwiseRelocatable<VASAtom> : std::true_type
{
};

// A name looked up in a table keyed by atoms: by identity, or through the lower-case
// twins for movies of SWF version 6 and older.
struct VASNameKey
{
    VASAtomNode* node;
    bool caseSensitive;
};

// Hash traits of tables keyed by atoms (members, locals, watchpoints). The stored hash of
// a node folds case, so a name and its twin share their home slot.
struct VASAtomHashTraits
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(const VASAtom& key) { return key.GetNode() ? key.GetNode()->GetHash() : 0; }
    static uint32_t Hash(const VASNameKey& key) { return key.node ? key.node->GetHash() : 0; }
    static bool Equal(const VASAtom& stored, const VASAtom& key) { return stored == key; }
    static bool Equal(const VASAtom& stored, const VASNameKey& key)
    {
        if (stored.GetNode() == key.node)
            return true;
        return !key.caseSensitive && stored.GetNode() && key.node && stored.GetNode()->GetTwin() == key.node->GetTwin();
    }
};

// Characters [start, start + count) of a text: a negative start counts as 0; a negative
// count, or one past the end, takes the rest; a zero count or a start at or past the end
// gives the empty text.
VASAtom VAS_ExtractString(const VASAtom& text, int64_t start, int64_t count);

// Decodes one character of a counted UTF-8 text and moves past it (at least one byte,
// never past `end`); an embedded NUL is a character of its own (the kernel decoder stops
// at it). `cursor` must be below `end`.
uint32_t VAS_NextCountedChar(const char*& cursor, const char* end);
