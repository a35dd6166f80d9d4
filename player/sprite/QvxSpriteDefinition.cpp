/*
 * Builds a sprite's timeline from the body of its tag and answers questions about it afterwards.
 * Read walks the nested tags and drives the load process, which hands closed frames and labels
 * back through AddFrame and AddFrameName. All of them share m_loadedFrameCount, the index of the
 * frame being built: AddFrame stores at it and Read raises it only once the frame has closed. The
 * timeline holds counted references on its stream sound and frame hook, and MakeInstance creates
 * the sprites that play it.
 */
#include "player/sprite/QvxSpriteDefinition.h"

#include <cstring>

#include "loader/QvxFrameCommand.h"
#include "loader/movie/QvxMovieResourceTables.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"

QvxSpriteDefinition::~QvxSpriteDefinition()
{
    // The command arrays and the commands live in the tag-data arena: they are never
    // freed, only their destructors run.
    for (QvxFrameTagList& frame : m_frames)
        for (uint32_t i = 0; i < frame.count; ++i)
            if (frame.commands[i])
                frame.commands[i]->~QvxFrameCommand();
    if (m_streamSound)
        m_streamSound->Release();
    if (m_frameHook)
        m_frameHook->Release();
}

void QvxSpriteDefinition::SetFrameHook(QvxSpriteFrameHook* hook)
{
    if (hook == m_frameHook)
        return;
    // The new hook is counted before the old one is released, so a release that reaches the new
    // hook cannot end it.
    if (hook)
        hook->AddRef();
    QvxSpriteFrameHook* previous = m_frameHook;
    // The field is switched before the release, so code run by the old hook's destructor already
    // finds the new one here.
    m_frameHook = hook;
    if (previous)
        previous->Release();
}

void QvxSpriteDefinition::SetStreamSoundHead(QvxStreamSoundHead* head)
{
    if (head == m_streamSound)
        return;
    if (head)
        head->AddRef();
    if (m_streamSound)
        m_streamSound->Release();
    m_streamSound = head;
}

void QvxSpriteDefinition::InitAsEmptyClip()
{
    m_declaredFrameCount = 1;
    m_frames.Resize(1);
    FinishLoading();
}

QvxFrameTagList QvxSpriteDefinition::FrameTagList(uint32_t frame) const
{
    return frame < m_frames.Size() ? m_frames[frame] : QvxFrameTagList();
}

bool QvxSpriteDefinition::FrameByLabel(const char* text, uint32_t* frame, bool numbersAllowed) const
{
    return Qvx_ResolveFrameLabel(m_labels, text, frame, numbersAllowed);
}

bool QvxSpriteDefinition::AddFrame(const QvxFrameTagList& frame)
{
    // The array grows only when Read's first estimate was too small: with 3 slots and 3 loaded
    // frames it becomes 4. The count itself is left to the caller.
    if (m_loadedFrameCount >= m_frames.Size() && !m_frames.Resize(m_loadedFrameCount + 1))
        return false;
    m_frames[m_loadedFrameCount] = frame;
    return true;
}

void QvxSpriteDefinition::AddFrameName(const char* name, QvxLogState* log)
{
    if (!name)
        return;
    // A repeated name is only reported here; the Set at the end replaces the old frame number.
    if (const uint32_t* old = m_labels.Find(name))
    {
        if (log)
            QvxLogState::LogError(log, "AddFrameName(%d, '%s') -- frame name already assigned to frame %d; overriding\n",
                                  int(m_loadedFrameCount), name, int(*old));
    }
    // Only names with a leading underscore can be button states, so other labels skip the
    // compares. The bits are only ever added.
    if (name[0] == '_')
    {
        if (std::strcmp(name, "_up") == 0)
            m_buttonStateLabels |= kLabelUp;
        else if (std::strcmp(name, "_down") == 0)
            m_buttonStateLabels |= kLabelDown;
        else if (std::strcmp(name, "_over") == 0)
            m_buttonStateLabels |= kLabelOver;
    }
    m_labels.Set(VString(name), m_loadedFrameCount);
}

void QvxSpriteDefinition::Read(QvxLoadProcess* process, uint32_t characterId)
{
    QvxStream* stream = process->GetCurrentStream();
    // Taken while the sprite's own tag is the current one; the loop enters nested tags and
    // measures them against this end.
    const int64_t end = stream->TagEndOffset();
    const uint32_t declared = stream->ReadU16();
    m_declaredFrameCount = declared == 0 ? 1 : declared;
    // Each frame needs at least a ShowFrame header (2 bytes): a count larger than the
    // body could close costs no memory up front.
    const int64_t fitting = stream->TagBytesLeft() / 2 + 1;
    // With 10 bytes left, fitting is 10 / 2 + 1 = 6, so a declared count of 60000 allocates 6
    // entries. The extra one leaves room for a last frame that no ShowFrame closes.
    const uint32_t initial = int64_t(m_declaredFrameCount) < fitting ? m_declaredFrameCount : uint32_t(fitting);
    m_frames.Clear();
    if (!m_frames.Resize(initial))
        m_frames.Clear();
    m_loadedFrameCount = 0;
    process->LogParse("  frames = %d\n", int(declared));

    process->BeginSprite(this);
    bool kept = true;
    while (kept && stream->Tell() < end)
    {
        // Clears an earlier overrun, so the check after EnterTag speaks only of this tag's header.
        stream->ClearPastEnd();
        QvxTagInfo info;
        const uint32_t code = stream->EnterTag(&info);
        if (stream->IsPastEnd() || info.TagDataOffset > end)
        {
            stream->LeaveTag();
            break;
        }
        process->ReportTag(info, 1);
        if (code == kQvxTagShowFrame)
        {
            // An extra frame is logged but still kept, so the loaded count can pass the declared
            // one: with 2 declared, the third ShowFrame reports 3 actual frames.
            if (m_loadedFrameCount >= m_declaredFrameCount)
                process->LogError("An extra frame is found for sprite id = %d, framecnt = %d, actual frames = %d\n",
                                  int(characterId), int(m_declaredFrameCount), int(m_loadedFrameCount + 1));
            kept = process->CloseFrame(false);
            if (kept)
            {
                process->LogParse("  ShowFrame (sprite, char id = %d)\n", int(characterId));
                ++m_loadedFrameCount;
            }
        }
        else
        {
            process->DispatchTag(info);
            // A loader that read a copy of its data is done with that stream.
            process->SetAlternateStream(nullptr);
        }
        stream->LeaveTag();
    }
    // Commands left after the last ShowFrame form one more frame, unless an earlier frame could
    // not be closed.
    if (kept && process->PendingCommandCount() > 0)
    {
        if (m_loadedFrameCount >= m_declaredFrameCount)
            process->LogError("An extra frame is found for sprite id = %d, framecnt = %d, actual frames = %d\n",
                              int(characterId), int(m_declaredFrameCount), int(m_loadedFrameCount + 1));
        if (process->CloseFrame(false))
            ++m_loadedFrameCount;
    }
    process->EndSprite();
    process->LogParse("  -- sprite END, char id = %d --\n", int(characterId));
}

QvxCharacter* QvxSpriteDefinition::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                               QvxMovieDefinition* definition)
{
    QvxMovieRoot* root = parent ? parent->GetMovieRoot() : nullptr;
    if (!root)
        return nullptr;
    // The sprite is built in place in the root's heap, so a failed allocation is caught before the
    // constructor runs.
    void* memory = root->GetHeap()->Alloc(sizeof(QvxSprite), &VAllocInfo::MovieClip);
    if (!memory)
        return nullptr;
    return new (memory) QvxSprite(this, definition, root, parent, characterId, false);
}
