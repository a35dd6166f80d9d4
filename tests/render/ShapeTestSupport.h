#pragma once

#include <cstdint>
#include <vector>

#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapePathData.h"
#include "tests/support/swf/SwfShapeWriter.h"

// Packed blocks made by hand from SWF shape record bytes, for the iterator tests: the
// header, a 4-byte length, the first group's counts when given, the records and a zero
// tail.
inline std::vector<uint8_t> MakePackedBlock(const std::vector<uint8_t>& records, int fillCount = -1,
                                            int lineCount = -1, bool longFillCounts = true)
{
    std::vector<uint8_t> block;
    uint8_t header = uint8_t(3 << 3 | (fillCount >= 0 ? 1 : 0) | (lineCount >= 0 ? 2 : 0) | (longFillCounts ? 4 : 0));
    block.push_back(header);
    block.resize(5);
    for (int count : {fillCount, lineCount})
        if (count >= 0)
        {
            block.push_back(uint8_t(count));
            block.push_back(uint8_t(count >> 8));
        }
    block.insert(block.end(), records.begin(), records.end());
    block.push_back(0);
    block.push_back(0);
    uint32_t total = uint32_t(block.size());
    QvxPackedShapeData::WriteField(block.data() + 1, 4, total);
    return block;
}

// A packed shape over a block that the test keeps alive.
class TestPackedShape : public QvxPackedShape
{
public:
    explicit TestPackedShape(const std::vector<uint8_t>& block, uint8_t flags = 0)
    {
        m_data = block.data();
        m_flags = flags;
    }
};

class TestPathShape : public QvxPathShape
{
public:
    TestPathShape() = default;
    explicit TestPathShape(uint16_t pageSize) : QvxPathShape(pageSize) {}
    using QvxShapeBase::m_flags;
};
