/*
 * Copies the state record and moves it to and from a byte stream. Write and Read go through the
 * fields in one fixed order with the same version tests, so a change to one needs the same change
 * in the other. The stream holds no mark for a field left out, so both sides must use the same
 * version.
 */
#include "profiler/QvxKlyServerState.h"

#include "profiler/QvxKlyByteStream.h"

// The base is started afresh, not copied, so the new object does not take over the other's base
// state.
QvxKlyServerState::QvxKlyServerState(const QvxKlyServerState& other) : VRefCounted() { *this = other; }

QvxKlyServerState& QvxKlyServerState::operator=(const QvxKlyServerState& other)
{
    if (this == &other)
        return *this;
    m_stateBits = other.m_stateBits;
    m_profileLevel = other.m_profileLevel;
    for (int i = 0; i < kTextCount; ++i)
        m_texts[i] = other.m_texts[i];
    m_textList.Clear();
    if (m_textList.Reserve(other.m_textList.Size()))
        for (const VStringInOwnerHeap& text : other.m_textList)
            m_textList.PushBack(text);
    for (int i = 0; i < kValueCount; ++i)
        m_values[i] = other.m_values[i];
    m_value5 = other.m_value5;
    m_value6 = other.m_value6;
    return *this;
}

bool QvxKlyServerState::Write(QvxKlyByteStream* stream, uint32_t version) const
{
    stream->WriteU32(m_stateBits);
    if (version >= 20)
        stream->WriteI32(m_profileLevel);
    stream->WriteText(m_texts[0]);
    // Version 4 writes indices 0, 2, 3 and 4; version 5 writes 0 to 4.
    if (version >= 5)
        stream->WriteText(m_texts[1]);
    for (int i = 2; i < kTextCount; ++i)
        stream->WriteText(m_texts[i]);
    stream->WriteU32(m_textList.Size());
    for (const VStringInOwnerHeap& text : m_textList)
        stream->WriteText(text);
    for (int i = 0; i < kValueCount; ++i)
        stream->WriteU32(m_values[i]);
    if (version >= 10)
    {
        stream->WriteU64(m_value5);
        stream->WriteU32(m_value6);
    }
    return !stream->HasWriteFailed();
}

void QvxKlyServerState::Read(QvxKlyByteStream* stream, uint32_t version)
{
    m_stateBits = stream->ReadU32();
    m_profileLevel = version >= 20 ? stream->ReadI32() : 0;
    stream->ReadText(m_texts[0]);
    if (version >= 5)
        stream->ReadText(m_texts[1]);
    else
        m_texts[1].Clear();
    for (int i = 2; i < kTextCount; ++i)
        stream->ReadText(m_texts[i]);
    m_textList.Clear();
    const uint32_t count = stream->ReadCount(4);
    if (!m_textList.Resize(count))
    {
        // The return leaves the values after the list as they were, so the stream must be checked
        // before the record is used.
        stream->MarkMalformed();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        stream->ReadText(m_textList[i]);
    for (int i = 0; i < kValueCount; ++i)
        m_values[i] = stream->ReadU32();
    // Zeroing keeps the values of an earlier Read out of a reused object.
    m_value5 = version >= 10 ? stream->ReadU64() : 0;
    m_value6 = version >= 10 ? stream->ReadU32() : 0;
}
