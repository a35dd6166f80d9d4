#pragma once

#include <cstddef>
#include <cstdint>

// Statistics ids: memory use, times and counts are reported under ids below 4096.
// The memory ids are also the allocation-info values given to the heaps.
namespace VStatId
{
enum : uint32_t
{
    Default = 0, UsedMemory = 1, General = 2, Image = 3, Sound = 4, String = 5, Video = 6,
    DebugMemory = 7, DebugHUD = 8, DebugTracker = 9, StatBag = 10,
    HeapSummary = 16, TotalFootprint = 17, LocalFootprint = 18, ChildFootprint = 19, ChildHeaps = 20,
    LocalUsedSpace = 21, SysDirectSpace = 22, Bookkeeping = 23, DebugInfo = 24, Segments = 25,
    Granularity = 26, DynamicGranularity = 27, Reserve = 28,
    Renderer = 65, VideoMem = 66, Texture = 67, Buffer = 68, Counters = 69, TextureUpload = 70,
    TextureUpdate = 71, DP = 72, LineDP = 73, TriangleDP = 74, Triangle = 75, Line = 76, Mask = 77,
    Filter = 78,
    RenderGen = 129, Vertices = 130, MeshFill = 131, MeshStroke = 132, Tessellator = 133, Rasterizer = 134,
    Stroker = 135, EdgeAA = 136, StrokerAA = 137, RG_Other = 138,
    FontCache = 193, Batches = 194, GlyphCache = 195, FC_Other = 196,
    MovieDef = 257, CharDefs = 258, ShapeData = 259, Tags = 260, Fonts = 261, Images = 262, Sounds = 263,
    ActionOps = 264, MD_Other = 265, Time = 266, Load = 267, Bind = 268,
    MovieView = 321, MovieClip = 322, ActionScript = 323, Text = 324, XML = 325, MV_Other = 326,
    Ticks = 327, Advance = 328, Action = 329, Timeline = 330, Input = 331, Mouse = 332,
    ScriptCommunication = 333, GetVariable = 334, SetVariable = 335, Invoke = 336, Display = 337,
    Tessellate = 338, GradientGen = 339,
    IME = 513,
    Limit = 4096
};
}

// Kinds (the low byte of a descriptor's kind word) and the flags stored with them.
enum : uint32_t
{
    kStatGroup = 0,
    kStatMemory = 1,
    kStatTimer = 2,
    kStatCounter = 3,
    kStatKindMask = 0xFF,
    // Carried for the reports' readers; the registry does not interpret them.
    kStatFlag100 = 0x100,
    kStatFlag200 = 0x200,
    kStatFlag400 = 0x400,
};

// A statistics descriptor: static data of the program.
struct VStatDesc
{
    uint32_t kindWord;
    uint32_t id;
    uint32_t parentId;  // the root is its own parent
    const char* name;
    VStatDesc* firstChild; // null until the tree is built
    VStatDesc* next;       // pending-list link until the tree is built, then the next sibling

    uint32_t Kind() const { return kindWord & kStatKindMask; }
};

// The process-wide registry of descriptors. Descriptors are registered by static
// initialisers and never removed; the tree is built once, lazily, by the first bag
// that receives a value, after which the registry is read-only.
class VStatRegistry
{
public:
    static constexpr unsigned kMaxSlots = 1024;

    // Places the descriptor by id and appends it to the pending list. Before the
    // program's entry function only.
    static void Register(VStatDesc* desc);
    // The descriptor of an id, or null.
    static const VStatDesc* Find(uint32_t id);
    // Links every pending descriptor under its parent, in registration order. Any
    // thread may call it; a thread that loses the race waits for the winner.
    static void BuildTree();
    static bool IsBuilt();
    static unsigned SlotCount();

    // Puts the registry back into its unbuilt state so that tests can race the build.
    static void ResetTreeForTesting();
};

// A value as GetValue reports it.
struct VStatValue
{
    uint32_t type; // 1: 32 bits, 2: 64 bits
    const char* name;
    uint64_t value;
};

// The value of a memory id.
struct VStatMemoryValue
{
    uint32_t allocated;
    uint32_t used;
    uint32_t allocCount;
};

// The operations of one value kind.
class VStatValueOps
{
public:
    virtual ~VStatValueOps() = default;
    virtual uint32_t Kind() const = 0;
    virtual unsigned ValueCount() const = 0;
    virtual bool GetValue(const void* value, unsigned index, VStatValue* out) const = 0;
    virtual size_t ValueSize() const = 0;
    virtual void Init(void* value) const = 0;
    virtual void Add(void* value, const void* other) const = 0;
    virtual void Min(void* value, const void* other) const = 0;
    virtual void Max(void* value, const void* other) const = 0;
    virtual void Clear(void* value) const = 0;

    // Null for groups and unknown kinds.
    static const VStatValueOps* ForKind(uint32_t kind);
};

// Values by id for one report, in storage that the owner supplies. Used by one thread
// at a time.
class VStatBag
{
public:
    VStatBag(void* storage, size_t capacity);

    // Adds the value (of the id's kind) into the bag. False when the storage is full or
    // the id carries no value; the bag keeps its other values.
    bool AddValue(uint32_t id, const void* value);
    // Room for a value of `size` bytes under `id`, or null.
    void* AllocEntry(uint32_t id, size_t size);
    // The value held for `id`, or null.
    const void* Find(uint32_t id) const;
    void* Find(uint32_t id);
    void Clear();
    size_t Used() const { return m_used; }

private:
    static constexpr uint16_t kNone = 0xFFFF;

    unsigned char* m_storage;
    size_t m_capacity;
    size_t m_used = 0;
    uint16_t m_pages[256];
};
