#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "kernel/heap/VMemoryHeap.h"

// Policies shared by the kernel containers: where their storage lives and how they
// construct, copy, release and move their elements.

// ---------------------------------------------------------------------------------------
// Storage

namespace VContainerMemory
{
// Blocks of the containers. Alignments up to 4 are what every heap gives anyway; larger
// ones go through the aligned operations so that 8-byte members stay aligned in heaps
// with a small minimum alignment.
void* AllocGlobal(size_t bytes, size_t alignment, const VAllocInfo* info);
void* AllocInOwner(const void* owner, size_t bytes, size_t alignment, const VAllocInfo* info);
// Resizes a block in the heap that owns it, keeping `alignment`. Null on failure, in
// which case the old block is unchanged.
void* Realloc(void* p, size_t oldBytes, size_t newBytes, size_t alignment);
void Free(void* p);
}

// Storage in the global heap under the statistics id StatId (2 "General" by default).
template <uint32_t StatId = 2>
struct VGlobalStorage
{
    static constexpr VAllocInfo kInfo{StatId};
    static void* Alloc(const void* container, size_t bytes, size_t alignment)
    {
        (void)container;
        return VContainerMemory::AllocGlobal(bytes, alignment, &kInfo);
    }
};

// Storage in the heap that owns the container object itself, so that a container that
// is a member of an object in a child heap keeps its blocks in that heap. The container
// must then live inside a heap block.
template <uint32_t StatId = 2>
struct VOwnerStorage
{
    static constexpr VAllocInfo kInfo{StatId};
    static void* Alloc(const void* container, size_t bytes, size_t alignment)
    {
        return VContainerMemory::AllocInOwner(container, bytes, alignment, &kInfo);
    }
};

// ---------------------------------------------------------------------------------------
// Element policies
//
// A policy says how a container makes, copies, assigns and releases one element:
//   kRelocateBitwise          elements may move to another address with memcpy (a block
//                             grown by Realloc); when false they move by copy
//                             construction at the new place and destruction at the old
//   Construct (p)             the default element (zero for plain data)
//   CopyConstruct (p, src)    a copy in raw storage, taking the references it needs
//   Assign (dst, src)         replace, releasing what dst held
//   Destroy (p)               release; containers call it from the last element to the first

// Whether a class with its own copy and destructor may still be moved with memcpy (it
// holds no pointer into itself and no one points at it). Plain data always may.
// Specialise for such classes; a forward declaration of the class is enough.
template <class T>
struct VIsBitwiseRelocatable : std::is_trivially_copyable<T>
{
};

// Kernel strings are one word (two for VStringInHeap) pointing at a shared block; script
// values are a type word and a payload pointer whose references their copy constructor
// and destructor manage. Host values are left to the default: their managed references
// must follow every copy, so arrays relocate them by copy.
class VString;
class VStringInOwnerHeap;
class VStringInHeap;
class VASVariant;
template <> struct VIsBitwiseRelocatable<VString> : std::true_type {};
template <> struct VIsBitwiseRelocatable<VStringInOwnerHeap> : std::true_type {};
template <> struct VIsBitwiseRelocatable<VStringInHeap> : std::true_type {};
template <> struct VIsBitwiseRelocatable<VASVariant> : std::true_type {};

// The default policy: the element's own constructors, assignment and destructor.
template <class T>
struct VElementTraits
{
    static constexpr bool kRelocateBitwise = VIsBitwiseRelocatable<T>::value;
    static void Construct(T* p) { new (p) T(); }
    static void CopyConstruct(T* p, const T& src) { new (p) T(src); }
    static void Assign(T& dst, const T& src) { dst = src; }
    static void Destroy(T* p) { p->~T(); }
};

// The default policy, but elements always move by copy construction and destruction
// (for plain-looking records whose copies must be seen, such as host values).
template <class T>
struct VRelocateByCopyTraits : VElementTraits<T>
{
    static constexpr bool kRelocateBitwise = false;
};

// Pointers that hold one reference each on a counted object (anything with AddRef and
// Release: VRefCounted, VRefCountedPlain, resources). Null elements hold nothing.
template <class T>
struct VCountedPtrTraits
{
    static constexpr bool kRelocateBitwise = true;
    static void Construct(T** p) { *p = nullptr; }
    static void CopyConstruct(T** p, T* const& src)
    {
        if (src)
            src->AddRef();
        *p = src;
    }
    static void Assign(T*& dst, T* const& src)
    {
        // The new reference is taken first so that assigning an element to itself never
        // drops the object.
        T* old = dst;
        if (src)
            src->AddRef();
        dst = src;
        if (old)
            old->Release();
    }
    static void Destroy(T** p)
    {
        if (T* object = *p)
            object->Release();
    }
};

// Pointers to objects whose storage belongs to someone else (an arena): dropping an
// element runs the object's destructor without freeing it.
template <class T>
struct VInPlaceDestroyedPtrTraits
{
    static constexpr bool kRelocateBitwise = true;
    static void Construct(T** p) { *p = nullptr; }
    static void CopyConstruct(T** p, T* const& src) { *p = src; }
    static void Assign(T*& dst, T* const& src) { dst = src; }
    static void Destroy(T** p)
    {
        if (T* object = *p)
            object->~T();
    }
};

namespace VContainerDetail
{
// Moves count elements from src to dst (non-overlapping raw storage); src is left raw.
template <class T, class Traits>
void RelocateRange(T* dst, T* src, uint32_t count)
{
    if (count == 0)
        return;
    if constexpr (Traits::kRelocateBitwise)
    {
        std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), size_t(count) * sizeof(T));
    }
    else
    {
        for (uint32_t i = 0; i < count; ++i)
            Traits::CopyConstruct(dst + i, src[i]);
        for (uint32_t i = count; i-- > 0;)
            Traits::Destroy(src + i);
    }
}

// Destroys [first, first + count) from the last element to the first.
template <class T, class Traits>
void DestroyRange(T* first, uint32_t count)
{
    for (uint32_t i = count; i-- > 0;)
        Traits::Destroy(first + i);
}
}
