/*
 * Checks that host values hold exactly one reference each on a managed payload through copies,
 * overwrites, array growth and destruction. Managed() builds values bound to a counting interface,
 * which keeps a tally per payload address and logs drops in order. A leak leaves a tally above
 * zero and a double drop takes it below. Several tests work in an inner scope and read the total
 * after it, once the destructors have run.
 */
#include "kernel/QvxValue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"

namespace
{
// Counts the references host values hold on each payload, and records the order of
// drops.
class CountingInterface : public QvxValue::ObjectInterface
{
public:
    void TakeReference(const QvxValue& value) override { ++refs[value.GetPointer()]; }
    void DropReference(const QvxValue& value) override
    {
        // A payload not seen before starts at 0, so a drop without a take shows up as -1.
        --refs[value.GetPointer()];
        drops.push_back(value.GetPointer());
    }
    int Refs(const void* p) const
    {
        // Looks up with find() because operator[] would add an entry, and one test relies on the
        // map staying empty.
        auto it = refs.find(p);
        return it == refs.end() ? 0 : it->second;
    }
    // The sum is signed, so +1 on one payload and -1 on another cancel out; use Refs() where a
    // particular payload matters.
    int Total() const
    {
        int total = 0;
        for (const auto& r : refs)
            total += r.second;
        return total;
    }

    std::map<const void*, int> refs;
    std::vector<void*> drops;
};

class QvxValueTest : public KernelTest
{
protected:
    // The caller ends up holding one reference, whether the local is elided or copied and
    // destroyed. The index must stay below 64.
    QvxValue Managed(uint32_t kind, int index)
    {
        QvxValue value;
        value.SetManaged(&iface, kind, &payloads[index]);
        return value;
    }

    // Outlives the values, which are locals of the test bodies and still call it from their
    // destructors.
    CountingInterface iface;
    int payloads[64] = {};
};

// With 8-byte pointers that is 8 + 4 + 4 of padding + 8 = 24; with 4-byte pointers 4 + 4 + 8 = 16,
// with no padding.
TEST_F(QvxValueTest, HostValueIsInterfaceTypeAndEightBytePayload)
{
    // {pointer, 32-bit type, 8-byte payload}: a host built for this ABI lays it out so.
    EXPECT_EQ(sizeof(QvxValue), sizeof(void*) == 8 ? 24u : 16u);
}

TEST_F(QvxValueTest, CopiesTakeAndDestructionDropsOneReferenceEach)
{
    {
        QvxValue a = Managed(QvxValue::kObject, 0);
        EXPECT_EQ(a.GetType(), QvxValue::kObject | QvxValue::kManaged);
        EXPECT_EQ(iface.Refs(&payloads[0]), 1);
        QvxValue b(a);
        EXPECT_EQ(iface.Refs(&payloads[0]), 2);
        QvxValue c = Managed(QvxValue::kArray, 1);
        c = b;  // the array's reference goes, the object gains one
        EXPECT_EQ(iface.Refs(&payloads[0]), 3);
        EXPECT_EQ(iface.Refs(&payloads[1]), 0);
        // Makes the next line a self-assignment, which must leave the count at 3: a, b and c still
        // hold one each.
        const QvxValue& same = c;
        c = same;
        EXPECT_EQ(iface.Refs(&payloads[0]), 3);
    }
    EXPECT_EQ(iface.Total(), 0);
}

TEST_F(QvxValueTest, SettersAndPresetDropTheManagedReference)
{
    struct Row
    {
        const char* name;
        void (*change)(QvxValue& v);
        uint32_t type;
    };
    const Row rows[] = {
        {"undefined", [](QvxValue& v) { v.SetUndefined(); }, QvxValue::kUndefined},
        {"null", [](QvxValue& v) { v.SetNull(); }, QvxValue::kNull},
        {"boolean", [](QvxValue& v) { v.SetBoolean(true); }, QvxValue::kBoolean},
        {"number", [](QvxValue& v) { v.SetNumber(2.5); }, QvxValue::kNumber},
        {"string", [](QvxValue& v) { v.SetString("host"); }, QvxValue::kString},
        {"wide", [](QvxValue& v) { v.SetWideString(u"host"); }, QvxValue::kWideString},
        {"preset", [](QvxValue& v) { v.Preset(QvxValue::kWideString); }, QvxValue::kPreset | QvxValue::kWideString},
    };
    for (const Row& row : rows)
    {
        QvxValue value = Managed(QvxValue::kDisplayObject, 2);
        row.change(value);
        // Read while the value is still alive, so the change itself must have dropped the
        // reference, not the destructor.
        EXPECT_EQ(iface.Refs(&payloads[2]), 0) << row.name;
        EXPECT_EQ(value.GetType(), row.type) << row.name;
        EXPECT_FALSE(value.IsManaged()) << row.name;
        EXPECT_EQ(value.GetInterface(), nullptr) << row.name;
    }
    // Each row's value has been destroyed by now; a second drop there would make this negative.
    EXPECT_EQ(iface.Total(), 0);
}

TEST_F(QvxValueTest, UnmanagedValuesNeverCallTheInterface)
{
    QvxValueArray values;
    values.PushBack(QvxValue(true));
    values.PushBack(QvxValue(3.0));
    values.PushBack(QvxValue("text"));
    values.PushBack(QvxValue(u"wide"));
    QvxValueArray copy(values);
    copy.Resize(1);
    // An entry stays in the map even when its count returns to 0, so an empty map means that
    // neither interface method ran.
    EXPECT_TRUE(iface.refs.empty());
    EXPECT_STREQ(values[2].GetString(), "text");
    EXPECT_EQ(values[3].GetWideString()[0], u'w');
}

TEST_F(QvxValueTest, ArrayGrowthCopiesManagedElementsWithoutLosingOrDoublingReferences)
{
    {
        QvxValueArray values;
        for (int i = 0; i < 40; ++i)
        {
            ASSERT_TRUE(values.PushBack(Managed(QvxValue::kObject, i)));
            // Any push may move the storage, so all earlier elements are counted again, not just
            // the new one. The temporary passed in is gone by now, leaving the array's reference
            // alone.
            for (int k = 0; k <= i; ++k)
                ASSERT_EQ(iface.Refs(&payloads[k]), 1) << "after " << i << " pushes, element " << k;
        }
        QvxValueArray copy(values);
        EXPECT_EQ(iface.Refs(&payloads[7]), 2);
        copy.Clear();
        // Forgets the drops made by the temporaries and by the copy, so that the log holds only
        // those of the Resize() below.
        iface.drops.clear();
        // Shrinking releases the elements cut off, from the last to the first.
        values.Resize(37);
        EXPECT_EQ((std::vector<void*>{&payloads[39], &payloads[38], &payloads[37]}), iface.drops);
        EXPECT_EQ(iface.Total(), 37);
    }
    EXPECT_EQ(iface.Total(), 0);
}

TEST_F(QvxValueTest, DestructRangeReleasesFromTheLastAndLeavesNothingToDropTwice)
{
    QvxValue values[3] = {Managed(QvxValue::kString, 0), Managed(QvxValue::kObject, 1),
                          Managed(QvxValue::kWideString, 2)};
    QvxValue::DestructRange(values, 3);
    EXPECT_EQ((std::vector<void*>{&payloads[2], &payloads[1], &payloads[0]}), iface.drops);
    for (const QvxValue& v : values)
    {
        EXPECT_EQ(v.GetInterface(), nullptr);
        EXPECT_FALSE(v.IsManaged());
    }
    // The array's own destructors visit these elements again at the end of the scope, so a
    // repeated release must find nothing to drop.
    QvxValue::DestructRange(values, 3);
    EXPECT_EQ(iface.drops.size(), 3u);
    EXPECT_EQ(iface.Total(), 0);
}

TEST_F(QvxValueTest, ManagedStringReadsItsTextThroughTheRecordsFirstWord)
{
    struct Record
    {
        // Must stay the first member: GetString() gets the record's address as payload and reads
        // the text pointer from its start.
        const char* text;
        int other;
    } record{"through the record", 0};
    QvxValue value;
    value.SetManaged(&iface, QvxValue::kString, &record);
    EXPECT_STREQ(value.GetString(), "through the record");
    value.SetUndefined();
}

TEST_F(QvxValueTest, ClearBindingEmptiesTheBindingAndTellsItOnce)
{
    struct Recorder : QvxValue::Binding
    {
        void OnObjectDestroyed(void* key, void* object) override { calls.push_back({key, object}); }
        std::vector<std::pair<void*, void*>> calls;
    } binding;
    int key = 0, object = 0;
    binding.words[0] = &key;
    binding.words[1] = &object;
    binding.flags = 3;
    QvxValue::BindingSlot slot{&key, &binding};
    QvxValue::ClearBinding(&slot, &object);
    ASSERT_EQ(binding.calls.size(), 1u);
    EXPECT_EQ(binding.calls[0], std::make_pair(static_cast<void*>(&key), static_cast<void*>(&object)));
    EXPECT_EQ(binding.words[0], nullptr);
    EXPECT_EQ(binding.words[1], nullptr);
    EXPECT_EQ(binding.flags, 0);
    EXPECT_EQ(slot.binding, nullptr);
    // The slot's binding is null by now, so this call reports nothing, and neither does the one
    // with a null slot.
    QvxValue::ClearBinding(&slot, &object);
    QvxValue::ClearBinding(nullptr, &object);
    EXPECT_EQ(binding.calls.size(), 1u);
}
} // namespace
