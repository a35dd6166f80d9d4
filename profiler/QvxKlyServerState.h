#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"

class QvxKlyByteStream;

// The profiler server's state as the "Current state" message carries it: the state bits
// and the profile level that the collectors read, and texts and values that belong to
// the host (texts 1 and 2 are also the names the connection announces). Copies copy
// every field, list included.
class QvxKlyServerState : public VRefCounted
{
public:
    static constexpr int kTextCount = 5;
    static constexpr int kValueCount = 4;

    QvxKlyServerState() = default;
    QvxKlyServerState(const QvxKlyServerState& other);
    QvxKlyServerState& operator=(const QvxKlyServerState& other);
    ~QvxKlyServerState() override = default;

    // Writes the record by the rules of `version`; false when memory ran out.
    bool Write(QvxKlyByteStream* stream, uint32_t version) const;
    // Reads the record written for `version`; a short or impossible record marks the
    // stream.
    void Read(QvxKlyByteStream* stream, uint32_t version);

    uint32_t m_stateBits = 0;
    int32_t m_profileLevel = 0;       // from version 20
    VStringInOwnerHeap m_texts[kTextCount]; // text 2 from version 5
    VArray<VStringInOwnerHeap, VElementTraits<VStringInOwnerHeap>, VOwnerStorage<>> m_textList;
    uint32_t m_values[kValueCount] = {};
    uint64_t m_value5 = 0; // from version 10
    uint32_t m_value6 = 0; // from version 10
};
