/*
 * Defines the constant allocation tags, each wrapping one statistic id, and the global heap
 * pointer.
 */
#include "kernel/heap/VMemoryHeap.h"

#include "kernel/VStatRegistry.h"

const VAllocInfo VAllocInfo::General = {VStatId::General};
const VAllocInfo VAllocInfo::CharDefs = {VStatId::CharDefs};
const VAllocInfo VAllocInfo::RG_Other = {VStatId::RG_Other};
const VAllocInfo VAllocInfo::MovieClip = {VStatId::MovieClip};
const VAllocInfo VAllocInfo::ActionScript = {VStatId::ActionScript};
const VAllocInfo VAllocInfo::MV_Other = {VStatId::MV_Other};

namespace VMemory
{
// Must be set before any VHeapObject is deleted or made by plain new, as those operators call
// through it untested.
VMemoryHeap* GlobalHeap = nullptr;
}
