#pragma once

#include <cstddef>
#include <cstdint>

#include "loader/states/QvxState.h"

class QvxStream;
class VFile;

// zlib support of the loader (state id 30), made by the host: inflating files for
// compressed movie bodies, and the inflate wrapper for the zlib blocks of lossless
// bitmaps and JPEG alpha.
class QvxZlibState : public QvxState
{
public:
    QvxZlibState() : QvxState(kQvxStateZlib) {}

    // A new inflating file over `file` from its position, in the heap that owns this
    // state; null when no memory could be had. The caller checks IsOpen.
    virtual VFile* CreateInflatingFile(VFile* file);
    // Qvx_InflateWrapper with this state's heap.
    virtual bool InflateWrapper(QvxStream* stream, void* buffer, size_t size);

protected:
    ~QvxZlibState() override = default;
};

// Fills `buffer` with exactly `size` bytes decompressed from the zlib block at the
// stream's position, reading 32 bytes at a time and giving back what zlib did not use,
// so that the stream stands right after the compressed data. zlib's memory comes from
// the heap that owns `heapOwner`. False, with the unfilled rest of the buffer zeroed,
// when the block yields fewer bytes than asked for; zlib's failures go to the stream's
// log.
bool Qvx_InflateWrapper(QvxStream* stream, void* buffer, size_t size, const void* heapOwner);
