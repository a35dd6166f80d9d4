/*
 * Caches rendered glyphs as one-byte coverage in a few textures. Each texture is divided into
 * horizontal bands, a band into slots side by side, and a slot into a tree of rectangles in which
 * one node holds one glyph. RasterizeGlyph measures a glyph, reserves a box in the scratch image
 * and a node in a slot, draws and filters the box, and queues it; the pixels reach the texture
 * when Flush runs, so Flush has to come before drawing. Slots hang on a least-recently-used list
 * and, while still worth searching, on a second list of slots with room. When neither a slot nor a
 * band has space, unlocked slots are emptied or merged, and the listener hears of the glyphs lost.
 */
#include "fonts/glyphs/QvxGlyphTexturePool.h"

#include <cmath>
#include <cstring>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphFilters.h"
#include "loader/image/QvxImage.h"
#include "render/shape/QvxShapeBase.h"

namespace
{
// Lower bound of a texture's sides; the layout area placed inside it may be smaller.
constexpr uint32_t kMinTextureSide = 64;
// Sizes the configuration may ask for; node and slot positions are 16-bit.
constexpr int32_t kMaxLayoutSide = 16384;
// Upper bound for the empty pixels kept on each side of a glyph's ink.
constexpr int32_t kMaxMargin = 64;
constexpr int32_t kMaxScratchSide = 4096;
// A slot whose search fails this many times in a row counts as full.
constexpr uint16_t kMaxSlotFailures = 16;
// Grid fitting: the least size (1/16 pixel) and the largest resolution.
constexpr uint32_t kMinFittedSize16 = 97;
constexpr int32_t kMaxFitResolution = 2048;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Doubles from kMinTextureSide, so 10 gives 64 and 100 gives 128. A value above 2^31 would shift
// the side to zero and loop forever; Init passes sides already held to kMaxLayoutSide.
uint32_t PowerOfTwoAtLeast(uint32_t v)
{
    uint32_t side = kMinTextureSide;
    while (side < v)
        side <<= 1;
    return side;
}

// False for a null typeface as well, so AddFittedOutline can pass a font's typeface without
// testing it.
bool TypefaceIsHintable(const QvxTypeface* typeface)
{
    return typeface && typeface->HasOutlines() && !(typeface->Flags() & (kQvxFontNameOnly | kQvxFontNoOutlines));
}

// A float held to the 16-bit range that the grid fitter works in; false beyond it.
bool ToFitterUnits(float v, int16_t* out)
{
    // Halves round up, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
    const float rounded = std::floor(v + 0.5f);
    // Written as a negated range test so that NaN, for which both comparisons fail, is refused
    // too.
    if (!(rounded >= -32767.0f && rounded <= 32767.0f))
        return false;
    *out = int16_t(rounded);
    return true;
}
}

// --- Lifecycle ------------------------------------------------------------------------

QvxGlyphTexturePool::QvxGlyphTexturePool()
{
    // Each entry is the listener of its own texture, so it needs the way back to the pool and its
    // index when an event arrives.
    for (uint32_t i = 0; i < kMaxTextures; ++i)
    {
        m_textures[i].pool = this;
        m_textures[i].index = i;
    }
    // Gives the pool a valid layout from the start; BandsPerTexture, for one, divides by a band
    // height that Init holds to at least 1.
    Init(QvxFontCacheConfig());
}

QvxGlyphTexturePool::~QvxGlyphTexturePool()
{
    // The listener may be gone already: glyphs that leave with the pool are not reported.
    m_listener = nullptr;
    ReleaseAll();
}

// May be called again at any time to change the layout: everything cached is dropped first,
// because old nodes and bands have no meaning under new sizes. Glyphs are placed by the layout
// size, while the texture is rounded up, so a layout 1000 wide sits in a texture 1024 wide.
void QvxGlyphTexturePool::Init(const QvxFontCacheConfig& config)
{
    ReleaseAll();
    m_config = config;
    m_layoutWidth = uint32_t(Clamp(config.textureWidth, 1, kMaxLayoutSide));
    m_layoutHeight = uint32_t(Clamp(config.textureHeight, 1, kMaxLayoutSide));
    m_textureSizeX = PowerOfTwoAtLeast(m_layoutWidth);
    m_textureSizeY = PowerOfTwoAtLeast(m_layoutHeight);
    m_textureCount = uint32_t(Clamp(config.textureCount, 0, int32_t(kMaxTextures)));
    // Bounded by the layout height set above, so at least one band fits a texture.
    m_bandHeight = uint32_t(Clamp(config.maxGlyphHeight, 1, int32_t(m_layoutHeight)));
    m_margin = uint32_t(Clamp(config.margin, 0, kMaxMargin));
    // Rounded up to a multiple of 4: 1001 becomes 1004, and the maximum of 4096 stays as it is.
    m_scratchWidth = (uint32_t(Clamp(config.scratchWidth, 4, kMaxScratchSide)) + 3) & ~3u;
    m_scratchHeight = uint32_t(Clamp(config.scratchHeight, 1, kMaxScratchSide));
    // The scratch image is made on first use and kept while its size stays.
    if (m_scratch.Size() != m_scratchWidth * m_scratchHeight)
        m_scratch.Resize(0);
    m_shelf.width = m_scratchWidth;
    m_shelf.height = m_scratchHeight;
    m_shelf.Reset();
    // The shortest side asked for so far. AllocateGlyphSlot only lowers it, and TakeInSlot drops
    // leftovers thinner than it.
    m_smallestSide = 127;
}

// Glyphs are evicted while the lists and trees still stand, since the listener is handed the node
// and ForgetNode reaches through it to the slot. After that the pools are freed as a whole, and
// each list head and band that points into them has to be cleared with them.
void QvxGlyphTexturePool::ReleaseAll()
{
    for (QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
        for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
            if (!node->key.IsEmpty())
                EvictNode(node);
    m_glyphs.Clear();
    m_nodePool.FreeAll();
    m_slotPool.FreeAll();
    m_slotCount = 0;
    m_lruFirst = m_lruLast = m_roomFirst = m_roomLast = nullptr;
    m_bands.Resize(0);
    m_pending.Resize(0);
    m_shelf.Reset();
    for (uint32_t i = 0; i < kMaxTextures; ++i)
        ReleaseTexture(i);
    m_renderer = nullptr;
}

// A remainder is not lost: with a layout height of 256 and bands of 48 there are 5, and
// NewSlotAtBandEnd makes the last one 64 high.
uint32_t QvxGlyphTexturePool::BandsPerTexture() const
{
    const uint32_t n = m_layoutHeight / m_bandHeight;
    return n ? n : 1;
}

// --- Textures -------------------------------------------------------------------------

void QvxGlyphTexturePool::TextureEntry::OnTextureEvent(uint32_t code)
{
    // Both events cost the glyphs of this texture. After a loss of contents the texture object is
    // kept for Reupload; after destruction its reference is given up as well.
    if (code != kQvxTextureContentLost && code != kQvxTextureDestroyed)
        return;
    pool->EvictTexture(index);
    if (code == kQvxTextureDestroyed)
        pool->ReleaseTexture(index);
}

bool QvxGlyphTexturePool::TextureEntry::Reupload()
{
    // The glyphs went with the contents; the texture is made again, empty.
    return texture && pool->InitTexture(*this);
}

// One byte a pixel, so the pitch equals the width. The usage is updatable because Flush writes
// glyph rectangles into the texture later.
bool QvxGlyphTexturePool::InitTexture(TextureEntry& entry)
{
    QvxImageDesc desc;
    desc.format = Image_A8;
    desc.width = m_textureSizeX;
    desc.height = m_textureSizeY;
    desc.pitch = m_textureSizeX;
    return entry.texture->Upload(desc, kQvxTextureUsageUpdatable);
}

// Textures are made when first needed. One that exists is accepted before the renderer is looked
// at, so a null renderer fails only where a texture would have to be created. A failure leaves the
// entry empty, and the next call tries again.
bool QvxGlyphTexturePool::EnsureTexture(QvxRenderer* renderer, uint32_t index)
{
    if (index >= kMaxTextures)
        return false;
    TextureEntry& entry = m_textures[index];
    if (entry.texture)
        return true;
    if (!renderer)
        return false;
    entry.texture = renderer->CreateTexture();
    if (!entry.texture)
        return false;
    if (!InitTexture(entry))
    {
        entry.texture->Release();
        entry.texture = nullptr;
        return false;
    }
    // Registered only after the upload worked, so the failure path above has no listener to take
    // off.
    entry.texture->AddListener(&entry);
    m_renderer = renderer;
    return true;
}

void QvxGlyphTexturePool::ReleaseTexture(uint32_t index)
{
    TextureEntry& entry = m_textures[index];
    if (entry.texture)
    {
        QvxTexture* texture = entry.texture;
        // Cleared before the calls below, so that a call back into the pool from them finds no
        // texture to release a second time.
        entry.texture = nullptr;
        texture->RemoveListener(&entry);
        texture->Release();
    }
}

QvxTexture* QvxGlyphTexturePool::TextureOf(const QvxGlyphNode* node) const
{
    return node && node->slot ? TextureAt(node->slot->TextureIndex()) : nullptr;
}

// Removes the queued uploads of one texture by moving the others down in place. Their order is
// kept, which matters: a slot emptied for space leaves its uploads queued, and the glyph that
// takes over the area comes after them.
void QvxGlyphTexturePool::DropPending(uint32_t textureIndex)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_pending.Size(); ++i)
        if (m_pending[i].texture != textureIndex)
            m_pending[kept++] = m_pending[i];
    m_pending.Resize(kept);
    if (textureIndex < kMaxTextures)
        m_textures[textureIndex].pending = 0;
}

// EmptySlot leaves the slot on the least-recently-used list, so the walk may go on after it. The
// queue is purged too; otherwise Flush would send pixels whose nodes are gone.
void QvxGlyphTexturePool::EvictTexture(uint32_t textureIndex)
{
    for (QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
        if (slot->TextureIndex() == textureIndex)
            EmptySlot(slot);
    DropPending(textureIndex);
}

// Unlike EmptySlot this leaves the tree's cuts as they are, so the freed rectangles are reused one
// by one and do not join into a larger area.
void QvxGlyphTexturePool::EvictFont(const QvxFontResource* font)
{
    // Only the font's own nodes go: their space is free again in its slot's tree, and
    // the glyphs of other fonts beside them, which live packages draw, stay.
    for (QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
        for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
            if (node->key.font == font)
                EvictNode(node);
}

// Locked slots are passed over by EvictForSpace and MergeRun; this makes them available again.
// Only the lock bit may be cleared, as the texture index and the full mark share the same word.
void QvxGlyphTexturePool::UnlockSlots()
{
    for (QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
        slot->state &= uint16_t(~kQvxGlyphSlotLocked);
}

// --- Lists ----------------------------------------------------------------------------

void QvxGlyphTexturePool::LruRemove(QvxGlyphSlot* slot)
{
    (slot->lruPrev ? slot->lruPrev->lruNext : m_lruFirst) = slot->lruNext;
    (slot->lruNext ? slot->lruNext->lruPrev : m_lruLast) = slot->lruPrev;
    slot->lruPrev = slot->lruNext = nullptr;
}

// The end of the list is the most recently used slot, and eviction walks from the front. The slot
// must be off the list already: its old links are overwritten, not unhooked.
void QvxGlyphTexturePool::LruAppend(QvxGlyphSlot* slot)
{
    slot->lruPrev = m_lruLast;
    slot->lruNext = nullptr;
    (m_lruLast ? m_lruLast->lruNext : m_lruFirst) = slot;
    m_lruLast = slot;
}

// Puts a slot where eviction looks first. A new slot starts here and moves to the back once
// AllocateGlyphSlot has placed a glyph in it.
void QvxGlyphTexturePool::LruPrepend(QvxGlyphSlot* slot)
{
    slot->lruPrev = nullptr;
    slot->lruNext = m_lruFirst;
    (m_lruFirst ? m_lruFirst->lruPrev : m_lruLast) = slot;
    m_lruFirst = slot;
}

// The flag is needed because null links do not tell a slot off the list from the sole slot on it:
// unhooking an absent slot would set both list ends to null and lose the whole list.
void QvxGlyphTexturePool::RoomRemove(QvxGlyphSlot* slot)
{
    if (!slot->inRoomList)
        return;
    (slot->roomPrev ? slot->roomPrev->roomNext : m_roomFirst) = slot->roomNext;
    (slot->roomNext ? slot->roomNext->roomPrev : m_roomLast) = slot->roomPrev;
    slot->roomPrev = slot->roomNext = nullptr;
    slot->inRoomList = false;
}

// Appending a slot that is already last would link it to itself, and the search in
// AllocateGlyphSlot would not end; hence the flag test.
void QvxGlyphTexturePool::RoomAppend(QvxGlyphSlot* slot)
{
    if (slot->inRoomList)
        return;
    slot->roomPrev = m_roomLast;
    slot->roomNext = nullptr;
    (m_roomLast ? m_roomLast->roomNext : m_roomFirst) = slot;
    m_roomLast = slot;
    slot->inRoomList = true;
}

// --- Slot trees -----------------------------------------------------------------------

const QvxGlyphNode* QvxGlyphTexturePool::NextInTree(const QvxGlyphNode* node)
{
    // Walks in preorder without a stack: the first child, else the next sibling of the node or of
    // its nearest ancestor that has one. It depends only on links, so keys may be cleared during a
    // walk, but nodes must not be deleted.
    if (node->firstChild)
        return node->firstChild;
    // The root has neither sibling nor parent, so climbing past it ends the walk.
    while (node)
    {
        if (node->nextSibling)
            return node->nextSibling;
        node = node->parent;
    }
    return nullptr;
}

// Makes a free node, since an empty key means free, and returns null when the pool has no memory.
// With a null parent it is a root, which the caller has to store.
QvxGlyphNode* QvxGlyphTexturePool::NewNode(QvxGlyphSlot* slot, QvxGlyphNode* parent, uint32_t x, uint32_t y,
                                           uint32_t w, uint32_t h)
{
    QvxGlyphNode* node = m_nodePool.New();
    if (!node)
        return nullptr;
    // A new free area may satisfy a size that failed before, so the slot's record of failure must
    // not outlive it.
    if (slot)
        slot->SpaceAdded();
    node->slot = slot;
    node->parent = parent;
    node->x = uint16_t(x);
    node->y = uint16_t(y);
    node->w = uint16_t(w);
    node->h = uint16_t(h);
    if (parent)
    {
        // Goes in front of its siblings, so of the two leftovers cut by TakeInSlot the one made
        // second is searched first.
        node->nextSibling = parent->firstChild;
        parent->firstChild = node;
    }
    return node;
}

// Frees a node without telling the listener, which suits a glyph that failed before it was ever
// reported. The map entry has to go first, because the key cleared afterwards is what finds it.
void QvxGlyphTexturePool::ForgetNode(QvxGlyphNode* node)
{
    if (node->slot)
        node->slot->SpaceAdded();
    m_glyphs.Remove(node->key);
    node->key = QvxGlyphKey();
}

// The listener is called while the node still has its key and position, so it can tell which glyph
// is leaving.
void QvxGlyphTexturePool::EvictNode(QvxGlyphNode* node)
{
    if (m_listener)
        m_listener->OnGlyphEvicted(node);
    ForgetNode(node);
}

// Replaces the tree by a single free root over the whole slot. The caller must have evicted the
// glyphs, or the map would keep pointers to deleted nodes, and must have set the slot's x and
// width, which the new root copies.
void QvxGlyphTexturePool::ResetTree(QvxGlyphSlot* slot)
{
    slot->SpaceAdded();
    // A node given back to the pool loses its links, so the tree is listed first.
    m_treeNodes.Resize(0);
    for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
        if (!m_treeNodes.PushBack(node))
            break;
    // A last listed node that still has a successor shows that the listing stopped early.
    if (m_treeNodes.Size() > 0 && m_treeNodes.Back() != nullptr && NextInTree(m_treeNodes.Back()) != nullptr)
    {
        // Out of memory while listing: keep the old tree rather than leak half of it.
        for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
            node->key = QvxGlyphKey();
        return;
    }
    for (QvxGlyphNode* node : m_treeNodes)
        m_nodePool.Delete(node);
    m_treeNodes.Resize(0);
    // The root is null if no node could be made, so EmptySlot and the callers that go on to search
    // the slot test it first.
    slot->root = NewNode(slot, nullptr, slot->x, slot->band->y, slot->w, slot->band->h);
}

// Evicts what the slot holds and makes it one free area again, with its failure count and full
// mark cleared so that searches consider it once more. Its width and its place in the band and in
// the usage order stay.
void QvxGlyphTexturePool::EmptySlot(QvxGlyphSlot* slot)
{
    slot->SpaceAdded();
    for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
        if (!node->key.IsEmpty())
            EvictNode(node);
    ResetTree(slot);
    slot->state &= uint16_t(~kQvxGlyphSlotFull);
    slot->failures = 0;
    if (slot->root)
        RoomAppend(slot);
}

bool QvxGlyphTexturePool::SlotIsOneFreeArea(const QvxGlyphSlot* slot) const
{
    return slot->root && slot->root->key.IsEmpty() && !slot->root->firstChild;
}

// Valid only for a slot that is one free area: the root moves along with the slot, but children
// would keep their old places.
void QvxGlyphTexturePool::SetSlotWidth(QvxGlyphSlot* slot, uint32_t x, uint32_t w)
{
    slot->SpaceAdded();
    slot->x = uint16_t(x);
    slot->w = uint16_t(w);
    if (slot->root)
    {
        slot->root->x = uint16_t(x);
        slot->root->w = uint16_t(w);
    }
}

// Links the slot into its band to the right of the given one, or at the band's left end when that
// is null. The caller chooses x and width so that slots do not overlap, and accounts for the
// band's used width.
QvxGlyphSlot* QvxGlyphTexturePool::NewSlot(QvxGlyphBand* band, uint32_t x, uint32_t w, QvxGlyphSlot* after)
{
    QvxGlyphSlot* slot = m_slotPool.New();
    if (!slot)
        return nullptr;
    slot->band = band;
    slot->x = uint16_t(x);
    slot->w = uint16_t(w);
    // Only the texture bits are set, so the slot starts out neither locked nor full.
    slot->state = uint16_t(band->texture & kQvxGlyphSlotTextureMask);
    slot->root = NewNode(slot, nullptr, x, band->y, w, band->h);
    if (!slot->root)
    {
        m_slotPool.Delete(slot);
        return nullptr;
    }
    slot->left = after;
    slot->right = after ? after->right : band->firstSlot;
    (slot->left ? slot->left->right : band->firstSlot) = slot;
    (slot->right ? slot->right->left : band->lastSlot) = slot;
    // Takes the eviction-first place because it holds nothing yet.
    LruPrepend(slot);
    RoomAppend(slot);
    ++m_slotCount;
    return slot;
}

// Evicts the slot's glyphs and removes it from its band and both lists. Its strip of the band is
// not handed back anywhere: the caller has to widen a neighbour over it, as MergeRun and
// EvictForSpace do.
void QvxGlyphTexturePool::FreeSlot(QvxGlyphSlot* slot)
{
    for (QvxGlyphNode* node = slot->root; node; node = NextInTree(node))
        if (!node->key.IsEmpty())
            EvictNode(node);
    ResetTree(slot);
    // ResetTree has reduced the tree to its root, so this one deletion finishes it.
    m_nodePool.Delete(slot->root);
    QvxGlyphBand* band = slot->band;
    (slot->left ? slot->left->right : band->firstSlot) = slot->right;
    (slot->right ? slot->right->left : band->lastSlot) = slot->left;
    LruRemove(slot);
    RoomRemove(slot);
    m_slotPool.Delete(slot);
    --m_slotCount;
}

// Takes the first free node large enough, cuts it down to the request and hangs the leftovers
// below it. A node whose glyph was evicted may have children already; that is fine, since its own
// rectangle does not include theirs. The key is left empty, so the node still counts as free until
// the caller sets one.
QvxGlyphNode* QvxGlyphTexturePool::TakeInSlot(QvxGlyphSlot* slot, uint32_t w, uint32_t h)
{
    QvxGlyphNode* node = slot->root;
    while (node && !(node->key.IsEmpty() && node->w >= w && node->h >= h))
        node = NextInTree(node);
    if (!node)
        return nullptr;
    const uint32_t W = node->w, H = node->h;
    const uint32_t x = node->x, y = node->y;
    // For a request of 20 by 30 in a 64 by 48 area, 44 columns and 18 rows are left over. The
    // columns are more, so the right piece is 44 by 48 and the bottom piece 20 by 18.
    node->w = uint16_t(w);
    node->h = uint16_t(h);
    // One guillotine cut: the larger leftover keeps its full length.
    const uint32_t rightW = W - w, bottomH = H - h;
    uint32_t pieces[2][4];
    if (rightW > bottomH)
    {
        pieces[0][0] = x + w, pieces[0][1] = y, pieces[0][2] = rightW, pieces[0][3] = H;
        pieces[1][0] = x, pieces[1][1] = y + h, pieces[1][2] = w, pieces[1][3] = bottomH;
    }
    else
    {
        pieces[0][0] = x, pieces[0][1] = y + h, pieces[0][2] = W, pieces[0][3] = bottomH;
        pieces[1][0] = x + w, pieces[1][1] = y, pieces[1][2] = rightW, pieces[1][3] = h;
    }
    for (const uint32_t* piece : pieces)
    {
        // Pieces thinner than any request so far are not worth a node. With a smallest side of 20,
        // a 20 by 18 piece is dropped and stays unused until the tree is reset.
        const uint32_t side = piece[2] < piece[3] ? piece[2] : piece[3];
        if (side > 0 && side >= m_smallestSide)
            NewNode(slot, node, piece[0], piece[1], piece[2], piece[3]);
    }
    return node;
}

// --- Space ----------------------------------------------------------------------------

QvxGlyphSlot* QvxGlyphTexturePool::NewSlotAtBandEnd(uint32_t w, uint32_t h)
{
    // Only the newest band is extended; space left at the end of an earlier band can still be
    // taken by MergeRun.
    QvxGlyphBand* band = m_bands.IsEmpty() ? nullptr : &m_bands.Back();
    const uint32_t total = BandsPerTexture() * m_textureCount;
    // A fresh band is at least m_bandHeight high and the full layout width, and AllocateGlyphSlot
    // refuses larger requests, so one new band is enough.
    while (!band || m_layoutWidth - band->used < w || band->h < h)
    {
        if (m_bands.Size() >= total)
            return nullptr;
        const uint32_t index = m_bands.Size();
        QvxGlyphBand* next = m_bands.Append();
        if (!next)
            return nullptr;
        const uint32_t perTexture = BandsPerTexture();
        // Bands are numbered through the textures: with 5 bands of 48 to a texture, index 7 is
        // band 2 of texture 1, at y 96.
        const uint32_t k = index % perTexture;
        next->texture = uint16_t(index / perTexture);
        next->y = uint16_t(k * m_bandHeight);
        next->h = uint16_t(k + 1 == perTexture ? m_layoutHeight - k * m_bandHeight : m_bandHeight);
        next->used = 0;
        band = next;
    }
    const uint32_t unused = m_layoutWidth - band->used;
    // If the rest would be narrower than the request, the slot takes it too. With 100 columns
    // unused, a request for 60 gets all 100, while one for 40 gets 40 and leaves 60.
    const uint32_t width = unused - w < w ? unused : w;
    QvxGlyphSlot* slot = NewSlot(band, band->used, width, band->lastSlot);
    if (slot)
        band->used = uint16_t(band->used + width);
    return slot;
}

// Gathers adjacent slots of one band into a single slot at least w wide and empties it. The
// starting slot must be unlocked, which the caller checks. Nothing is changed until the width is
// known to suffice, so a null result without merged set has cost no glyph.
QvxGlyphNode* QvxGlyphTexturePool::MergeRun(QvxGlyphSlot* slot, uint32_t w, uint32_t h, bool* merged)
{
    QvxGlyphBand* band = slot->band;
    if (band->h < h)
        return nullptr;
    QvxGlyphSlot* first = slot;
    QvxGlyphSlot* last = slot;
    uint32_t width = slot->w;
    // Grows to the right first, then to the left, and stops at a locked slot or as soon as the
    // width is enough.
    while (width < w && last->right && !last->right->IsLocked())
    {
        last = last->right;
        width += last->w;
    }
    while (width < w && first->left && !first->left->IsLocked())
    {
        first = first->left;
        width += first->w;
    }
    // The band's unused end counts only when the run reaches the last slot. Slots of 30 and 20
    // with a request for 64 need 14 more columns from there.
    uint32_t tail = 0;
    if (width < w && last == band->lastSlot && width + (m_layoutWidth - band->used) >= w)
        tail = w - width;
    if (width + tail < w)
        return nullptr;
    // Remembered before slots are freed: the run ends here, and this slot itself stays.
    QvxGlyphSlot* const stop = last->right;
    while (first->right != stop)
        FreeSlot(first->right);
    first->w = uint16_t(width + tail);
    band->used = uint16_t(band->used + tail);
    // Has to follow the new width, from which the root of the emptied tree is built. The x
    // position is right already, as the first slot is the leftmost.
    EmptySlot(first);
    *merged = true;
    return first->root ? TakeInSlot(first, w, h) : nullptr;
}

// Makes room at the cost of cached glyphs, in two passes from the least recently used slot. The
// first empties one slot, if need be joined with a free neighbour, and looks only at the older
// half; the second considers every unlocked slot and merges whole runs. Null means that locks or
// sizes left nothing to use.
QvxGlyphNode* QvxGlyphTexturePool::EvictForSpace(uint32_t w, uint32_t h)
{
    // Rounded up, so a pool with a single slot still has it examined; 5 slots give 3.
    const uint32_t half = (m_slotCount + 1) / 2;
    uint32_t walked = 0;
    for (QvxGlyphSlot* slot = m_lruFirst; slot && walked < half; slot = slot->lruNext, ++walked)
    {
        if (slot->IsLocked() || slot->band->h < h)
            continue;
        // Wide enough alone. After emptying, the search can fail only if the new root could not be
        // made, and then the walk moves on.
        if (slot->w >= w)
        {
            EmptySlot(slot);
            if (QvxGlyphNode* node = slot->root ? TakeInSlot(slot, w, h) : nullptr)
                return node;
            continue;
        }
        // A narrower slot beside one free area of full height: the two together.
        QvxGlyphSlot* neighbour = nullptr;
        if (slot->right && !slot->right->IsLocked() && SlotIsOneFreeArea(slot->right) &&
            slot->w + slot->right->w >= w)
            neighbour = slot->right;
        else if (slot->left && !slot->left->IsLocked() && SlotIsOneFreeArea(slot->left) &&
                 slot->w + slot->left->w >= w)
            neighbour = slot->left;
        if (neighbour)
        {
            // Taken from the neighbour before it is freed, and written to the slot before
            // EmptySlot rebuilds its root from them.
            const uint32_t x = neighbour->x < slot->x ? neighbour->x : slot->x;
            const uint32_t width = uint32_t(slot->w) + neighbour->w;
            FreeSlot(neighbour);
            slot->x = uint16_t(x);
            slot->w = uint16_t(width);
            EmptySlot(slot);
            return slot->root ? TakeInSlot(slot, w, h) : nullptr;
        }
    }
    // Recently used slots become candidates here, which the first pass spared.
    for (QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
    {
        if (slot->IsLocked())
            continue;
        // Once slots were merged the walk's links may be gone: the answer stands.
        bool merged = false;
        QvxGlyphNode* node = MergeRun(slot, w, h, &merged);
        if (node || merged)
            return node;
    }
    return nullptr;
}

// Finds a place for a glyph and enters it in the map, trying the cheapest source first: slots with
// room, then a new slot in a band, then eviction. Returns null, with no entry made, if the size is
// impossible or each source fails.
QvxGlyphNode* QvxGlyphTexturePool::AllocateGlyphSlot(const QvxGlyphKey& key, uint32_t w, uint32_t h)
{
    if (w == 0 || h == 0 || h > m_bandHeight || w > m_layoutWidth || m_textureCount == 0)
        return nullptr;
    const uint32_t side = w < h ? w : h;
    // Lowered before the search, so the leftovers cut from now on are kept if they could hold a
    // glyph as thin as this one.
    if (side < m_smallestSide)
        m_smallestSide = side;

    QvxGlyphNode* node = nullptr;
    for (QvxGlyphSlot* slot = m_roomFirst; slot && !node;)
    {
        QvxGlyphSlot* next = slot->roomNext;
        if (slot->band->h >= h)
        {
            // A slot 200 wide asked for 60 is split into 60 and a new slot of 140. The new slot is
            // made first: if that fails, the old one keeps its full width and no area is lost.
            if (w * 2 < slot->w && SlotIsOneFreeArea(slot))
            {
                // Keep the request's width; the rest becomes a slot of its own.
                if (NewSlot(slot->band, slot->x + w, slot->w - w, slot))
                    SetSlotWidth(slot, slot->x, w);
                // Read again because NewSlot has appended the rest to this list; if the slot was
                // last, the pointer taken earlier is null and would miss it.
                next = slot->roomNext;
            }
            // A search that failed for a request no larger, with no space added since,
            // fails again: it is not walked twice.
            if (!slot->KnownNotToFit(w, h))
            {
                node = TakeInSlot(slot, w, h);
                if (!node)
                {
                    // Remembered for KnownNotToFit, which spares the walk for requests at least
                    // this large until space is added.
                    slot->failedW = uint16_t(w);
                    slot->failedH = uint16_t(h);
                }
            }
            if (node)
            {
                // A success takes back one failure and does not clear the count, so a slot that
                // mostly fails still drops out.
                if (slot->failures)
                    --slot->failures;
            }
            else if (++slot->failures > kMaxSlotFailures)
            {
                // Reached when the count passes 16. Requests skipped as known not to fit count as
                // failures too, but those too high for the band do not. EmptySlot brings the slot
                // back.
                slot->state |= kQvxGlyphSlotFull;
                RoomRemove(slot);
            }
        }
        slot = next;
    }
    if (!node)
    {
        if (QvxGlyphSlot* slot = NewSlotAtBandEnd(w, h))
            node = TakeInSlot(slot, w, h);
    }
    if (!node)
        node = EvictForSpace(w, h);
    if (!node)
        return nullptr;
    node->key = key;
    if (!m_glyphs.Add(key, node))
    {
        // Without a map entry the glyph could not be found or evicted by key, so its node becomes
        // free again.
        node->key = QvxGlyphKey();
        node->slot->SpaceAdded();
        return nullptr;
    }
    // Marks the slot as most recently used. FindGlyph does not do this.
    LruRemove(node->slot);
    LruAppend(node->slot);
    return node;
}

// --- Glyphs ---------------------------------------------------------------------------

QvxGlyphNode* QvxGlyphTexturePool::FindGlyph(const QvxGlyphKey& key) const
{
    // Null when the glyph is not cached; the usage order and the locks are left alone.
    QvxGlyphNode* const* found = m_glyphs.Find(key);
    return found ? *found : nullptr;
}

// Fills the key's size, flags, strength and blur, and leaves its font and glyph to the caller. The
// size to rasterize at comes back in 1/16 pixel, and scale256 is its ratio to the size asked for:
// 256 is equal, 128 means drawn at half size and to be shown twice as large. The key keeps the
// size asked for, even when the glyph is rasterized smaller.
void QvxGlyphTexturePool::ComputeGlyphParams(float scale, uint32_t size, float blurFactor, float heightFactor,
                                             const QvxGlyphKey& filter, QvxGlyphKey* key, uint32_t* size16,
                                             uint32_t* scale256) const
{
    key->size = uint16_t(size > 0xFFFF ? 0xFFFF : size);
    key->flags = filter.flags;
    key->strength = filter.strength;
    // Negative, infinite and NaN factors turn the blur off, so that they cannot reach the
    // conversions below.
    if (!(blurFactor >= 0.0f) || !std::isfinite(blurFactor))
        blurFactor = 0.0f;
    // Blur grows with the text but never shrinks with it: size 48 at scale 24 doubles it, size 12
    // leaves it as it is.
    const float grow = scale > 0.0f && float(size) / scale > 1.0f ? float(size) / scale : 1.0f;
    float blurX = float(filter.blurX) * blurFactor * grow;
    float blurY = float(filter.blurY) * blurFactor * grow;
    float sizeOut = float(size) * 16.0f;
    float scaleOut = 256.0f;
    // Expected height in pixels, with the blur above and below. For a band of 48 and a margin of 1
    // the limit is 44, so an estimate of 80 gives a ratio of 0.55: size 80 is rasterized at 704/16
    // = 44 pixels, with scale256 141.
    const float estimate = float(size) * heightFactor / 1024.0f + 2.0f * blurY / 16.0f;
    const float limit = float(m_bandHeight) - 2.0f * float(m_margin) - 2.0f;
    if (estimate > limit && estimate > 0.0f)
    {
        const float ratio = limit > 0.0f ? limit / estimate : 0.0f;
        sizeOut *= ratio;
        blurX *= ratio;
        blurY *= ratio;
        scaleOut = ratio * 256.0f + 0.5f;
        // A glyph that is scaled back up no longer meets the pixel grid, so fitting it would be
        // pointless.
        key->flags = uint8_t(key->flags & ~kQvxGlyphGridFit);
    }
    // That is 252, which keeps the blur within the key's 8-bit fields.
    constexpr float kMaxBlur16 = 15.75f * 16.0f;
    blurX = blurX < kMaxBlur16 ? blurX : kMaxBlur16;
    blurY = blurY < kMaxBlur16 ? blurY : kMaxBlur16;
    key->blurX = uint8_t(std::lround(blurX > 0.0f ? blurX : 0.0f));
    key->blurY = uint8_t(std::lround(blurY > 0.0f ? blurY : 0.0f));
    if (!(key->flags & (kQvxGlyphExactSize | kQvxGlyphGaussian)))
    {
        // The blur runs with a whole radius: the glyph shrinks so that, scaled back,
        // the radius is the one asked for.
        const float pixels = blurY / 16.0f;
        if (pixels > 0.0f)
        {
            // A blur of 2.25 pixels runs as 2, so size and scale shrink by 2/2.25. One of 2.75
            // rounds up to 3 and changes nothing here.
            float whole = std::floor(pixels + 0.5f);
            if (whole < 1.0f)
                whole = 1.0f;
            if (pixels > whole)
            {
                sizeOut *= whole / pixels;
                scaleOut *= whole / pixels;
            }
        }
    }
    // Cuts off the fraction and holds the result to 16 bits; NaN fails both comparisons and gives
    // 0.
    auto toWord = [](float v) { return v >= 65535.0f ? 0xFFFFu : v > 0.0f ? uint32_t(v) : 0u; };
    *size16 = toWord(sizeOut + 0.5f);
    *scale256 = toWord(scaleOut);
}

// Flattens the shape into m_paths and feeds it to the rasterizer, fitted to the grid where that
// applies. False means the outline is too large. The factor size16 / 16384 is pixels per font unit
// with 1024 units to the size: at size16 320, 1024 units become 20 pixels.
bool QvxGlyphTexturePool::AddOutline(const QvxGlyphKey& key, const QvxShapeBase* shape, uint32_t size16,
                                     uint32_t oversample)
{
    // Half a pixel of a glyph of the largest height, in font units.
    shape->CollectPaths(&m_paths, 1536.0f / float(m_bandHeight) * 0.5f);
    // An outline far larger than any band is refused before it is swept: a huge glyph
    // would cost millions of cells on every request and could never be cached. Grid
    // fitting moves edges by less than a pixel, so the slack of 2 keeps every glyph that
    // could fit.
    const float scaleY = float(size16) / 16384.0f;
    float x0 = 1.0f, y0 = 1.0f, x1 = 0.0f, y1 = 0.0f;
    bool any = false;
    for (uint32_t i = 0; i < m_paths.PathCount(); ++i)
    {
        const QvxFlatPath& path = m_paths.Path(i);
        // A path with the same fill on both sides bounds nothing, so it must not enlarge the box.
        if (path.leftFill == path.rightFill || path.count == 0)
            continue;
        if (!any)
        {
            const VPointF& p = m_paths.Point(path.first);
            x0 = x1 = p.x;
            y0 = y1 = p.y;
            any = true;
        }
        m_paths.ExtendByPath(path, &x0, &y0, &x1, &y1);
    }
    if (any)
    {
        const float height = (y1 - y0) * scaleY;
        // Measured in samples, as an oversampled glyph takes three columns a pixel in the scratch
        // image. The negated tests below refuse NaN as well.
        const float width = (x1 - x0) * scaleY * float(oversample);
        if (!(height <= float(m_bandHeight) + 2.0f) || !(width <= float(m_scratchWidth) + 2.0f))
            return false;
    }
    // A false result comes before the rasterizer is touched, so the unfitted outline can simply
    // follow.
    if (AddFittedOutline(key, size16, oversample))
        return true;
    m_rasterizer.Reset();
    m_rasterizer.AddPathSet(m_paths, scaleY * float(oversample), scaleY, 0.0f, 0.0f, -1);
    return true;
}

// Draws the outline moved onto the pixel grid. Both the exact-size and the grid-fit flag are
// required, along with a hintable typeface and a size just above 6 pixels (97/16). False asks the
// caller to draw unfitted and is not an error.
bool QvxGlyphTexturePool::AddFittedOutline(const QvxGlyphKey& key, uint32_t size16, uint32_t oversample)
{
    if ((key.extra & kQvxGlyphOutlineMask) != 0 || (key.flags & (kQvxGlyphExactSize | kQvxGlyphGridFit)) !=
                                                       (kQvxGlyphExactSize | kQvxGlyphGridFit) ||
        size16 < kMinFittedSize16 || !key.font || !TypefaceIsHintable(key.font->Typeface()))
        return false;
    // The fitter is given both heights to work from, so a font lacking either is drawn unfitted.
    const int32_t capHeight = key.font->CapHeight(nullptr);
    const int32_t xHeight = key.font->XHeight(nullptr);
    if (capHeight == 0 || xHeight == 0)
        return false;

    // 64 units a pixel up to the cap: 20 pixels (size16 320) give 1280, and from 32 pixels on it
    // stays at 2048.
    const int32_t r = int32_t(size16 * 4 < uint32_t(kMaxFitResolution) ? size16 * 4 : kMaxFitResolution);
    const float scale = float(r) / 1024.0f;
    m_fitter.Clear();
    m_fitter.SetResolution(r);
    m_closed.Resize(0);
    // The outline goes in with y up, every path as a contour in the direction that
    // puts its fill on the left, as the rasterizer would take it.
    const uint32_t pathCount = m_paths.PathCount();
    for (uint32_t i = 0; i < pathCount; ++i)
    {
        const QvxFlatPath& path = m_paths.Path(i);
        if (path.leftFill == path.rightFill || path.count < 2)
            continue;
        // A path with a fill on both sides goes in twice, forward for the left fill and backward
        // for the right. A negative fill index means no fill on that side.
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool backward = pass == 1;
            if (backward ? path.rightFill < 0 : path.leftFill < 0)
                continue;
            const VPointF& a = m_paths.Point(path.first);
            const VPointF& b = m_paths.Point(path.first + path.count - 1);
            // One flag a contour, in the order the fitter receives them, because they are looked
            // up by contour index when drawing.
            if (!m_closed.PushBack(uint8_t(a.x == b.x && a.y == b.y ? 1 : 0)))
                return false;
            for (uint32_t k = 0; k < path.count; ++k)
            {
                const VPointF& p = m_paths.Point(path.first + (backward ? path.count - 1 - k : k));
                int16_t x, y;
                if (!ToFitterUnits(p.x * scale, &x) || !ToFitterUnits(-p.y * scale, &y))
                    return false;
                if (k == 0)
                    m_fitter.MoveTo(x, y);
                else
                    m_fitter.LineTo(x, y);
            }
        }
    }
    // Were the counts to differ, the closed flags would belong to the wrong contours.
    if (m_fitter.ContourCount() != m_closed.Size())
        return false;
    m_fitter.FitGlyph(int32_t(size16 / 16), 0, int32_t(std::lround(float(capHeight) * scale)),
                      int32_t(std::lround(float(xHeight) * scale)));
    // A fitted outline that leaves the 16-bit range is drawn unfitted instead.
    for (uint32_t c = 0; c < m_fitter.ContourCount(); ++c)
    {
        const QvxGlyphGridFitter::Contour& contour = m_fitter.ContourAt(c);
        for (uint32_t k = 0; k < contour.count; ++k)
        {
            const int32_t y = m_fitter.MapY(m_fitter.PointAt(contour.first + k).y);
            if (y < -32767 || y > 32767)
                return false;
        }
    }
    m_rasterizer.Reset();
    // Dividing by the step turns fitted units into pixels, and y is negated again as it was on the
    // way in. Only x is multiplied by the oversampling.
    const float step = float(m_fitter.YStep());
    const float sx = float(oversample) / step;
    for (uint32_t c = 0; c < m_fitter.ContourCount(); ++c)
    {
        const QvxGlyphGridFitter::Contour& contour = m_fitter.ContourAt(c);
        for (uint32_t k = 0; k < contour.count; ++k)
        {
            const QvxGlyphGridFitter::Point& p = m_fitter.PointAt(contour.first + k);
            const float x = float(m_fitter.MapX(p.x)) * sx;
            const float y = -float(m_fitter.MapY(p.y)) / step;
            if (k == 0)
                m_rasterizer.MoveTo(x, y);
            else
                m_rasterizer.LineTo(x, y);
        }
        // Contours whose ends did not meet stay open, as they were in the source path.
        if (m_closed[c] && contour.count > 0)
            m_rasterizer.ClosePath();
    }
    return true;
}

// Clears a glyph's box in the scratch image, row by row without leaving it: rows of
// 16 or more bytes in 16-byte stores (the last one overlapping), which costs far less
// than a call into the library for every row of a small glyph.
static void ClearBox(uint8_t* box, uint32_t w, uint32_t h, uint32_t pitch)
{
    for (uint32_t y = 0; y < h; ++y)
    {
        uint8_t* row = box + size_t(y) * pitch;
        // Too short for a 16-byte store, which would run into the neighbouring box.
        if (w < 16)
        {
            std::memset(row, 0, w);
            continue;
        }
        // For a width of 20 this writes bytes 0 to 15, and the store after the loop covers 4 to
        // 19.
        for (uint32_t x = 0; x + 16 <= w; x += 16)
            std::memset(row + x, 0, 16);
        std::memset(row + w - 16, 0, 16);
    }
}

// A blur in 1/16 pixel as whole pixels: any blur at all takes at least one.
static uint32_t BlurPixels(uint32_t blur16)
{
    // Rounds to the nearest pixel: 24 (1.5 pixels) gives 2, 23 gives 1, and 4, which would round
    // to 0, gives 1.
    return blur16 ? ((blur16 + 8u) >> 4 ? (blur16 + 8u) >> 4 : 1u) : 0u;
}

// Renders one glyph into the scratch image, caches its node and queues the upload. It does not
// check whether the key is cached already; FindGlyph serves for that. The texture holds the pixels
// only after the next Flush.
QvxGlyphNode* QvxGlyphTexturePool::RasterizeGlyph(QvxRenderer* renderer, const QvxGlyphKey& key, bool useImage,
                                                  const QvxShapeBase* shape, uint32_t size16)
{
    GlyphRaster glyph;
    // A usable image takes precedence over the shape, which is needed only without one.
    glyph.image = useImage ? CoverageImage(key) : nullptr;
    if (!glyph.image && !shape)
        return nullptr;
    glyph.blurX = BlurPixels(key.blurX);
    glyph.blurY = BlurPixels(key.blurY);
    glyph.oversample = (key.flags & kQvxGlyphOversample) ? 3 : 1;

    // Nothing has to be undone here: measuring takes no node, and StageGlyph gives back its own
    // when it fails.
    if (!MeasureGlyph(key, shape, size16, &glyph) || !StageGlyph(renderer, key, &glyph))
        return nullptr;
    // From here on the node is in the map, so a failure must remove it, or a later lookup would
    // find a glyph with no pixels. The listener has not heard of it yet, hence no eviction notice.
    if (!DrawCoverage(glyph) || !ApplyGlyphFilters(key, glyph) || !QueueUpload(glyph))
    {
        ForgetNode(glyph.node);
        return nullptr;
    }
    QvxGlyphNode* node = glyph.node;
    const uint32_t w = uint32_t(glyph.width), h = uint32_t(glyph.height);
    // The box points into the scratch image, whose space is handed out again after a Flush, so a
    // listener that needs the pixels longer has to copy them.
    if (m_listener)
        m_listener->OnGlyphRasterized(node, VRectF{float(node->x), float(node->y), float(node->x + w),
                                                   float(node->y + h)},
                                      glyph.textureIndex, glyph.box, w, h, m_scratchWidth);
    return node;
}

const QvxImage* QvxGlyphTexturePool::CoverageImage(const QvxGlyphKey& key) const
{
    if (!key.font || !key.font->Typeface())
        return nullptr;
    const QvxImage* image = key.font->Typeface()->GlyphImageAt(key.glyphIndex);
    // Only one byte of coverage a pixel can be copied into the A8 scratch image.
    if (image && image->GetFormat() != Image_A8 && image->GetFormat() != Image_L8)
        return nullptr;
    return image;
}

// Works out the glyph's box: the ink, plus the margin and blur radius on each side. Ink of 10 by
// 12 with margin 1 and blur 2 gives a pad of 3 and a box of 16 by 18. The sums are 64-bit, so
// extreme extents cannot overflow before StageGlyph checks them.
bool QvxGlyphTexturePool::MeasureGlyph(const QvxGlyphKey& key, const QvxShapeBase* shape, uint32_t size16,
                                       GlyphRaster* glyph)
{
    int64_t left, top, inkWidth, inkHeight;
    if (const QvxImage* image = glyph->image)
    {
        left = 0;
        top = 0;
        inkWidth = image->GetWidth();
        inkHeight = image->GetHeight();
    }
    else
    {
        if (!AddOutline(key, shape, size16, glyph->oversample))
        {
            // The outline was refused before its size in pixels was known, so the largest value is
            // reported for both sides.
            if (m_listener)
                m_listener->OnGlyphDidNotFit(key, 0xFFFF, 0xFFFF);
            return false;
        }
        // Must run before the bounds are read. The bounds are inclusive, hence the + 1 below.
        const bool hasRows = m_rasterizer.SortCells();
        glyph->hasRows = hasRows;
        // An outline without ink (or beyond the rasterizer's limits) is one empty pixel.
        left = hasRows ? m_rasterizer.MinX() : 0;
        top = hasRows ? m_rasterizer.MinY() : 0;
        inkWidth = hasRows ? int64_t(m_rasterizer.MaxX()) - m_rasterizer.MinX() + 1 : 1;
        inkHeight = hasRows ? int64_t(m_rasterizer.MaxY()) - m_rasterizer.MinY() + 1 : 1;
    }
    glyph->padX = int64_t(m_margin) + glyph->blurX;
    glyph->padY = int64_t(m_margin) + glyph->blurY;
    glyph->width = inkWidth + 2 * glyph->padX;
    glyph->height = inkHeight + 2 * glyph->padY;
    glyph->left = left - glyph->padX;
    glyph->top = top - glyph->padY;
    return true;
}

// Reserves the glyph's box in the scratch image and its node in a texture, and records both in the
// raster state. On failure no node stays behind.
bool QvxGlyphTexturePool::StageGlyph(QvxRenderer* renderer, const QvxGlyphKey& key, GlyphRaster* glyph)
{
    const int64_t width = glyph->width;
    const int64_t height = glyph->height;
    // A glyph that cannot be staged or placed whole is refused rather than cut.
    uint32_t sx = 0, sy = 0;
    bool staged = width <= m_scratchWidth && height <= m_bandHeight && height <= m_scratchHeight &&
                  width <= m_layoutWidth;
    if (staged && !m_shelf.Take(uint32_t(width), uint32_t(height), &sx, &sy))
    {
        // A full scratch image is emptied by sending what it holds. This comes before the node is
        // taken, because a failed upload evicts a whole texture and could take the new node with
        // it. A box that passed the size checks then fits the empty shelf.
        Flush(renderer);
        staged = m_shelf.Take(uint32_t(width), uint32_t(height), &sx, &sy);
    }
    QvxGlyphNode* node = staged ? AllocateGlyphSlot(key, uint32_t(width), uint32_t(height)) : nullptr;
    if (!node)
    {
        if (m_listener)
            m_listener->OnGlyphDidNotFit(key, uint32_t(width < 0xFFFF ? width : 0xFFFF),
                                         uint32_t(height < 0xFFFF ? height : 0xFFFF));
        return false;
    }
    const uint32_t textureIndex = node->slot->TextureIndex();
    if (!EnsureTexture(renderer, textureIndex) ||
        (m_scratch.Size() == 0 && !m_scratch.Resize(m_scratchWidth * m_scratchHeight)))
    {
        ForgetNode(node);
        return false;
    }
    // Where the glyph's origin lies in the texture: a node at x 100 whose box starts 3 pixels left
    // of the origin gives 103.
    node->originX = int32_t(node->x - glyph->left);
    node->originY = int32_t(node->y - glyph->top);

    glyph->node = node;
    glyph->textureIndex = textureIndex;
    glyph->sx = sx;
    glyph->sy = sy;
    glyph->box = m_scratch.Data() + size_t(sy) * m_scratchWidth + sx;
    // The space may hold an earlier glyph, and drawing does not write the padding, which the
    // filters read and the upload sends.
    ClearBox(glyph->box, uint32_t(width), uint32_t(height), m_scratchWidth);
    return true;
}

// Writes the unfiltered coverage inside the padding of the cleared box. Only a lack of memory
// counts as failure: a glyph without ink, or an image whose data is too short, is cached as an
// empty box.
bool QvxGlyphTexturePool::DrawCoverage(const GlyphRaster& glyph)
{
    const uint32_t w = uint32_t(glyph.width);
    const uint32_t pitch = m_scratchWidth;
    const int64_t padX = glyph.padX;
    const int64_t padY = glyph.padY;
    uint8_t* box = glyph.box;
    if (const QvxImage* image = glyph.image)
    {
        const uint8_t* pixels = image->GetPixels();
        // The last row needs only its width, since its data may end without the padding up to the
        // pitch.
        const uint64_t need = uint64_t(image->GetPitch()) * (image->GetHeight() ? image->GetHeight() - 1 : 0) +
                              image->GetWidth();
        if (image->GetPitch() < image->GetWidth() || need > image->GetDataSize())
            pixels = nullptr;
        for (uint32_t y = 0; pixels && y < image->GetHeight(); ++y)
            std::memcpy(box + size_t(padY + y) * pitch + padX, pixels + size_t(y) * image->GetPitch(),
                        image->GetWidth());
        return true;
    }
    if (!glyph.hasRows)
        return true;
    const float gamma = (glyph.blurX || glyph.blurY) ? 0.4f : 1.0f;
    // The rasterizer keeps its gamma from glyph to glyph, so it is set only on a change between
    // blurred and unblurred ones.
    if (m_rasterizer.Gamma() != gamma)
        m_rasterizer.SetGamma(gamma);
    const uint32_t samples = m_rasterizer.Width();
    const bool spread = glyph.oversample == 3 && samples >= 5;
    // Two extra samples on each side give the spread room; the ink starts at index 2.
    if (spread && (!m_row.Resize(samples + 4) || !m_spread.Resize(samples + 4)))
        return false;
    for (uint32_t row = 0; row < m_rasterizer.RowCount(); ++row)
    {
        if (!spread)
        {
            m_rasterizer.SweepScanline(row, box + size_t(padY + row) * pitch + padX, 1);
            continue;
        }
        // The spread reaches two samples past the ink on each side; what the margin
        // cannot hold is left out.
        std::memset(m_row.Data(), 0, m_row.Size());
        m_rasterizer.SweepScanline(row, m_row.Data() + 2, 1);
        QvxGlyphFilters::SpreadRow(m_row.Data(), samples + 4, m_spread.Data());
        for (uint32_t k = 0; k < samples + 4; ++k)
        {
            // With a pad of 1 the first sample would fall on column -1, so it is skipped; writing
            // it would touch the box beside this one or leave the scratch image.
            const int64_t column = padX - 2 + int64_t(k);
            if (column >= 0 && column < int64_t(w))
                box[size_t(padY + row) * pitch + size_t(column)] = m_spread[k];
        }
    }
    return true;
}

// The order matters: the copy for the knock-out is taken from the unblurred coverage, and strength
// acts on the blurred result before the copy is applied.
bool QvxGlyphTexturePool::ApplyGlyphFilters(const QvxGlyphKey& key, const GlyphRaster& glyph)
{
    const uint32_t w = uint32_t(glyph.width), h = uint32_t(glyph.height);
    const uint32_t pitch = m_scratchWidth;
    const uint32_t blurX = glyph.blurX, blurY = glyph.blurY;
    uint8_t* box = glyph.box;
    const bool knockOut = (key.flags & kQvxGlyphKnockOut) != 0;
    if (knockOut)
    {
        if (!m_saved.Resize(w * h))
            return false;
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(m_saved.Data() + size_t(y) * w, box + size_t(y) * pitch, w);
    }
    const bool gaussian = (key.flags & kQvxGlyphGaussian) != 0;
    if (blurX || blurY)
    {
        // The Gaussian blur takes the fractional radius from the key, the stack blur the whole
        // pixels that were also used for the padding.
        if (gaussian)
            QvxGlyphFilters::GaussianBlur(box, w, h, pitch, float(key.blurX) / 16.0f, float(key.blurY) / 16.0f,
                                          &m_blurLine);
        else
            QvxGlyphFilters::StackBlur(box, w, h, pitch, blurX, blurY);
    }
    // A strength of 16 means unchanged. The pivot is nonzero only for a greater strength on a
    // blurred glyph: strength 32 takes 8 after a Gaussian blur and 2 after a stack blur.
    if (key.strength != 16)
    {
        const int32_t pivot = key.strength <= 16 ? 0 : !(blurX || blurY) ? 0 : gaussian ? 8 : 2;
        QvxGlyphFilters::ApplyStrength(box, w, h, pitch, key.strength, pivot);
    }
    if (knockOut)
        QvxGlyphFilters::KnockOut(box, pitch, m_saved.Data(), w, w, h);
    return true;
}

// Records where the box lies in the scratch image and where it goes in the texture. Scratch sides
// are at most 4096, so the coordinates fit 16 bits.
bool QvxGlyphTexturePool::QueueUpload(const GlyphRaster& glyph)
{
    Upload upload;
    upload.x = glyph.node->x;
    upload.y = glyph.node->y;
    upload.sourceX0 = uint16_t(glyph.sx);
    upload.sourceY0 = uint16_t(glyph.sy);
    upload.sourceX1 = uint16_t(glyph.sx + uint32_t(glyph.width));
    upload.sourceY1 = uint16_t(glyph.sy + uint32_t(glyph.height));
    upload.texture = uint16_t(glyph.textureIndex);
    if (!m_pending.PushBack(upload))
        return false;
    // Counted only once queued, as Flush uses the count to pass over textures with nothing to
    // send.
    ++m_textures[glyph.textureIndex].pending;
    return true;
}

// Fills the scratch image in rows from left to right, each row as high as its tallest box. In a
// width of 256, boxes of 100 by 20 and 100 by 30 share the first row, and a third of width 100
// starts the next at y 30. Space is not given back singly; Reset frees it all.
bool QvxGlyphTexturePool::Shelf::Take(uint32_t w, uint32_t h, uint32_t* outX, uint32_t* outY)
{
    if (w > width || h > height)
        return false;
    if (x + w > width)
    {
        rowY += rowH;
        x = 0;
        rowH = 0;
    }
    if (rowY + h > height)
        return false;
    *outX = x;
    *outY = rowY;
    x += w;
    if (h > rowH)
        rowH = h;
    return true;
}

// Sends the queued boxes, with one update call for each texture concerned. The queue, the counts
// and the shelf are cleared at the end whatever the outcome, so nothing is tried a second time.
void QvxGlyphTexturePool::Flush(QvxRenderer* renderer)
{
    if (!m_pending.IsEmpty() && m_scratch.Size() != 0)
    {
        QvxImageDesc source;
        source.format = Image_A8;
        source.width = m_scratchWidth;
        source.height = m_scratchHeight;
        source.pitch = m_scratchWidth;
        source.pixels = m_scratch.Data();
        source.dataSize = m_scratch.Size();
        for (uint32_t t = 0; t < kMaxTextures; ++t)
        {
            if (!m_textures[t].pending)
                continue;
            // The texture may have been released since its glyphs were queued, in which case it is
            // made again here.
            if (!EnsureTexture(renderer, t))
            {
                // Glyphs that cannot reach their texture are not kept as if they had.
                EvictTexture(t);
                continue;
            }
            m_rects.Resize(0);
            for (const Upload& upload : m_pending)
            {
                if (upload.texture != t)
                    continue;
                QvxTextureUpdateRect rect;
                rect.x = upload.x;
                rect.y = upload.y;
                rect.w = upload.sourceX1 - upload.sourceX0;
                rect.h = upload.sourceY1 - upload.sourceY0;
                rect.sourceX = upload.sourceX0;
                rect.sourceY = upload.sourceY0;
                m_rects.PushBack(rect);
            }
            const uint32_t count = m_rects.Size();
            if (m_textures[t].texture->UpdateRects(source, m_rects.Data(), count))
            {
                m_textures[t].pending = 0;
                if (m_listener)
                    m_listener->OnGlyphsUploaded(t, count);
            }
            else
            {
                // The glyphs are in the map already, so after a failed update they must go, or
                // lookups would return areas that were never filled.
                EvictTexture(t);
            }
        }
    }
    // Has to go together with the shelf reset below: an upload left in the queue would refer to
    // scratch space that the next glyphs overwrite.
    m_pending.Resize(0);
    for (TextureEntry& entry : m_textures)
        entry.pending = 0;
    m_shelf.Reset();
}
