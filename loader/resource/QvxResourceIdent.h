#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/text/VString.h"

// The 32-bit id of a resource: bits 0-15 the index, bits 16-27 the type (0 character ids
// of a SWF file, 5 gradient images from 0x50000, 6 ids given by the exporter tool, 9
// resources made while binding from 0x90000).
class QvxResourceIdent
{
public:
    enum Type : uint32_t
    {
        kTypeCharacter = 0,
        kTypeGradient = 5,
        kTypeExporter = 6,
        kTypeBound = 9,
    };

    static constexpr uint32_t kFirstGradientId = 0x50000;
    static constexpr uint32_t kFirstBoundId = 0x90000;

    constexpr explicit QvxResourceIdent(uint32_t id) : m_id(id) {}

    constexpr uint32_t Id() const { return m_id; }
    constexpr uint32_t Index() const { return m_id & 0xFFFF; }
    constexpr uint32_t GetType() const { return (m_id >> 16) & 0xFFF; }
    static constexpr uint32_t Make(uint32_t type, uint32_t index) { return ((type & 0xFFF) << 16) | (index & 0xFFFF); }

    // The letter of the text form: 'G' for type 5, 'F' for types 6 and 9, else 'I'.
    char TypeLetter() const;

    // Writes the letter (`letter`, or the type's letter when it is 0) and the index in
    // upper-case hexadecimal into `buffer` of `bufferSize` bytes, cut to fit with a NUL.
    // Returns the number of characters written.
    size_t FormatText(char* buffer, size_t bufferSize, char letter = 0) const;
    VString ToText(char letter = 0) const;

private:
    uint32_t m_id;
};
