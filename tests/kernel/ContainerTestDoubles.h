#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VContainerPolicies.h"

// Stand-ins for the element types whose real classes come with later subsystems. Each
// logs its id when it is destroyed, so tests can check the order of release.
namespace ContainerDoubles
{
inline std::vector<int> destroyed;

// A counted payload shared by value doubles: every value that refers to it holds one.
struct Payload
{
    int refs = 0;
};

// A 16-byte script value: a type word, an id and a counted payload. Arrays move it
// bitwise, as they do the real script values.
struct ScriptValue
{
    uint32_t type = 0;
    int32_t id = -1;
    Payload* payload = nullptr;

    ScriptValue() = default;
    ScriptValue(int32_t valueId, Payload* p) : type(5), id(valueId), payload(p)
    {
        if (payload)
            ++payload->refs;
    }
    ScriptValue(const ScriptValue& other) : type(other.type), id(other.id), payload(other.payload)
    {
        if (payload)
            ++payload->refs;
    }
    ScriptValue& operator=(const ScriptValue& other)
    {
        if (other.payload)
            ++other.payload->refs;
        if (payload)
            --payload->refs;
        type = other.type;
        id = other.id;
        payload = other.payload;
        return *this;
    }
    ~ScriptValue()
    {
        if (payload)
            --payload->refs;
        destroyed.push_back(id);
    }
    bool operator==(const ScriptValue& other) const { return id == other.id && payload == other.payload; }
};
static_assert(sizeof(ScriptValue) == 16, "a script value is 16 bytes");

// A host value: managed values (type flag 0x40) hold a reference on their payload, and a
// value must never be moved bitwise, which it notices because it knows its own address.
struct HostValue
{
    static constexpr uint32_t kManaged = 0x40;
    static inline int movedBitwise = 0;

    uint32_t typeWord = 0;
    int32_t id = -1;
    Payload* payload = nullptr;
    const HostValue* self = this;

    HostValue() = default;
    HostValue(int32_t valueId, Payload* p) : typeWord(kManaged), id(valueId), payload(p) { Take(); }
    HostValue(const HostValue& other) : typeWord(other.typeWord), id(other.id), payload(other.payload)
    {
        other.Check();
        Take();
    }
    HostValue& operator=(const HostValue& other)
    {
        Check();
        other.Check();
        if (&other != this)
        {
            Drop();
            typeWord = other.typeWord;
            id = other.id;
            payload = other.payload;
            Take();
        }
        return *this;
    }
    ~HostValue()
    {
        Check();
        Drop();
        destroyed.push_back(id);
    }

    void Take()
    {
        if ((typeWord & kManaged) && payload)
            ++payload->refs;
    }
    void Drop()
    {
        if ((typeWord & kManaged) && payload)
            --payload->refs;
    }
    void Check() const
    {
        if (self != this)
            ++movedBitwise;
    }
};

// A counted object that logs its id when it dies.
class CountedProbe : public VRefCounted
{
public:
    explicit CountedProbe(int probeId) : id(probeId) {}
    ~CountedProbe() override { destroyed.push_back(id); }
    int id;
};

class PlainProbe : public VRefCountedPlain
{
public:
    explicit PlainProbe(int probeId) : id(probeId) {}
    ~PlainProbe() override { destroyed.push_back(id); }
    int id;
};
}

template <>
struct VIsBitwiseRelocatable<ContainerDoubles::ScriptValue> : std::true_type
{
};
