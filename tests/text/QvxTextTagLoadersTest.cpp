/*
 * Checks that the readers of edit text, static text and CSM text settings tags fill their
 * definitions from the tag's own bytes and no others. The first fixture puts a stream behind a
 * tag's id, where the edit and static text readers expect it, and the test passes in a fresh
 * definition and releases it at the end. The settings reader gets no definition; it takes the id
 * from the stream and looks it up in the load data. The last test sends whole tags through a movie
 * load and fetches the definitions by id.
 */
#include "text/QvxTextTagLoaders.h"

#include <gtest/gtest.h>

#include "kernel/heap/VMemoryHeap.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/text/TextDefinitionFixture.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/field/QvxTextFieldCharacterDef.h"

namespace
{
class QvxTextTagLoadersTest : public TextDefinitionTest
{
protected:
    // A stream over a tag list, standing in the first tag's body behind its id.
    QvxStream& EnterFirstTag(const SwfTags& tags)
    {
        // The old stream goes before its bytes are replaced. The new bytes are kept in a member
        // because the stream is made over a pointer to them and is used after this call returns.
        delete m_stream;
        m_body = tags.Data();
        m_stream = new QvxStream(m_body.data(), m_body.size(), m_log, m_options);
        m_stream->EnterTag(&m_info);
        // The id is taken off here because the readers are handed a finished definition and start
        // with the field behind it.
        m_stream->ReadU16();
        return *m_stream;
    }
    QvxTagInfo m_info;
};
} // namespace

// A body cut short meets zeros at its end; the tag behind it holds a text that a reader
// going on into it would take for the variable name.
TEST_F(QvxTextTagLoadersTest, EditTextBodyEndsAtItsTagNotInTheNextTag)
{
    EditTextSpec fieldDef;
    fieldDef.fontId = 4;
    fieldDef.variableName = "gone";
    std::vector<uint8_t> body = EditTextBody(fieldDef);
    // The cut takes more than the five bytes of "gone" and its terminator, and the empty name
    // expected below shows that nothing of it is left.
    body.resize(body.size() - 7);
    SwfTags tags;
    tags.Add(37, body);
    tags.Add(12, {'n', 'e', 'x', 't', 0});
    QvxStream& stream = EnterFirstTag(tags);

    QvxTextFieldCharacterDef* def = new QvxTextFieldCharacterDef;
    EXPECT_TRUE(Qvx_ReadEditTextTag(stream, m_options, Data(), def));
    EXPECT_TRUE(def->VariableName().IsEmpty());
    EXPECT_EQ(def->FontId(), 4u);
    // The reader must stop exactly at the end of its tag, even though the body ran out before all
    // fields were read.
    EXPECT_EQ(stream.Tell(), stream.TagEndOffset());
    stream.LeaveTag();
    def->Release();
}

// A tag header may declare far more bytes than a file holds (a file's stream does not know
// its end). The body copy holds what is there: under a 16 MiB heap a header declaring
// 2 GiB in front of a short body still reads the body, whose cut end reads as zeros.
TEST_F(QvxTextTagLoadersTest, EditTextTagDeclaringGigabytesCostsOnlyTheBytesThere)
{
    EditTextSpec fieldDef;
    fieldDef.fontId = 4;
    std::vector<uint8_t> body = EditTextBody(fieldDef);
    body.resize(body.size() - 3);
    // The header is a little-endian 16-bit word with the code above six length bits. For code 37
    // that is 0x097F, stored as 0x7F, 0x09. Length bits of 0x3F announce a 32-bit length behind
    // the word, here F0 FF FF 7F, which is 0x7FFFFFF0.
    std::vector<uint8_t> bytes = {uint8_t((37 << 6) | 0x3F), uint8_t(37 >> 2), 0xF0, 0xFF, 0xFF, 0x7F};
    bytes.insert(bytes.end(), body.begin(), body.end());
    QvxStream stream(bytes.data(), bytes.size(), m_log, m_options);
    stream.SetStreamEnd(INT64_MAX);
    QvxTagInfo info;
    stream.EnterTag(&info);
    // The declared length has to come through uncut, or the read below would not be put to the
    // test.
    ASSERT_EQ(info.TagLength, 0x7FFFFFF0);
    stream.ReadU16();

    VHeapDesc desc;
    desc.limit = 16 << 20;
    VMemoryHeap* limited = VMemory::GlobalHeap->CreateChildHeap("TagCopy", desc);
    ASSERT_NE(limited, nullptr);
    struct Refuse : VHeapLimitHandler
    {
        // Answering false means the limit is not raised, so a reader asking for the declared size
        // at once would not get its memory.
        bool OnLimitExceeded(VMemoryHeap*, size_t) override { return false; }
    } refuse;
    limited->SetOverLimitCallback(&refuse);
    QvxTextFieldCharacterDef* def = new QvxTextFieldCharacterDef;
    VMemoryHeap* global = VMemory::GlobalHeap;
    // The global heap is swapped for the read alone and put back before the checks, so that
    // allocations made by the checks don't count against the small heap.
    VMemory::GlobalHeap = limited;
    const bool read = Qvx_ReadEditTextTag(stream, m_options, Data(), def);
    VMemory::GlobalHeap = global;
    EXPECT_TRUE(read);
    EXPECT_EQ(def->FontId(), 4u);
    EXPECT_EQ(stream.Tell(), stream.TagEndOffset());
    stream.LeaveTag();
    def->Release();
    // Checked after the definition's release, so whatever it took from the small heap during the
    // read must have been given back.
    EXPECT_EQ(limited->GetUsedSpace(), 0u);
    limited->Release();
}

TEST_F(QvxTextTagLoadersTest, StaticTextBodyIsReadFromItsTag)
{
    StaticTextSpec fieldDef;
    fieldDef.tagCode = 33;
    TextRecordSpec record;
    record.color = 0x11223344;
    record.glyphs = {{9, 100}};
    fieldDef.records = {record};
    std::vector<uint8_t> body = StaticTextBody(fieldDef);
    body.pop_back();  // no end byte: the records end with the tag
    SwfTags tags;
    tags.Add(33, body);
    // A reader that missed the end of its tag would go on into these bytes; the single run
    // expected below shows that it stopped.
    tags.Add(1, {0x84, 0x01, 0x01, 0x01});
    QvxStream& stream = EnterFirstTag(tags);

    QvxStaticTextCharacterDef* def = new QvxStaticTextCharacterDef;
    EXPECT_TRUE(Qvx_ReadStaticTextTag(stream, m_options, Data(), 33, def));
    ASSERT_EQ(def->RunCount(), 1u);
    // The colour is stored as red, green, blue, alpha, and the run holds it with alpha on top:
    // 0x11223344 becomes 0x44112233.
    EXPECT_EQ(def->RunAt(0).color, 0x44112233u);
    EXPECT_EQ(def->RunAt(0).glyphs[0].glyphIndex, 9u);
    stream.LeaveTag();
    def->Release();
}

TEST_F(QvxTextTagLoadersTest, CsmSettingsMarkTheTextDefinitionTheyName)
{
    QvxTextFieldCharacterDef* field = new QvxTextFieldCharacterDef;
    QvxStaticTextCharacterDef* text = new QvxStaticTextCharacterDef;
    Data()->AddHandle(3, field);
    Data()->AddHandle(4, text);
    AddFont(5, "Arial");

    struct Row
    {
        uint16_t id;
        uint8_t flagType;
        uint8_t gridFit;
        const char* trace;
    };
    // Ids 3 and 4 are text definitions, 5 is a font and 6 names nothing, yet each tag is traced.
    // Any flag type other than 0 reads as Internal here, and a grid fit of 7 as Unknown. The
    // spelling of the labels is part of the compared text, so it must match the reader's letter
    // for letter.
    const Row rows[] = {
        {3, 1, 1, "CSMTextSettings, id = 3\n  FlagType = Internal, GridFit = Pixel\n"
                  "  Thinkness = 0.500000, Sharpnesss = -1.000000\n"},
        {4, 0, 2, "CSMTextSettings, id = 4\n  FlagType = System, GridFit = LCD\n"
                  "  Thinkness = 0.500000, Sharpnesss = -1.000000\n"},
        {5, 0, 0, "CSMTextSettings, id = 5\n  FlagType = System, GridFit = None\n"
                  "  Thinkness = 0.500000, Sharpnesss = -1.000000\n"},
        {6, 2, 7, "CSMTextSettings, id = 6\n  FlagType = Internal, GridFit = Unknown\n"
                  "  Thinkness = 0.500000, Sharpnesss = -1.000000\n"},
    };
    for (const Row& row : rows)
    {
        // Emptied for each row, because the whole parse log is compared with that row's text.
        m_log->entries.clear();
        std::vector<uint8_t> body = CsmTextSettingsBody(row.id, row.flagType, row.gridFit, 0.5f, -1.0f);
        QvxStream stream(body.data(), body.size(), m_log, m_options);
        Qvx_ReadCsmTextSettingsTag(stream, Data());
        EXPECT_EQ(m_log->Text(kQvxLogParse), row.trace);
    }
    // A new definition has no flags, so comparing the whole value also shows that no other bit was
    // set.
    EXPECT_EQ(field->Flags(), kQvxTextCsmSettings);
    EXPECT_EQ(text->Flags(), QvxStaticTextCharacterDef::kCsmSettings);
    field->Release();
    text->Release();
}

TEST_F(QvxTextTagLoadersTest, CsmSettingsBeforeTheDefinitionChangeNothing)
{
    std::vector<uint8_t> body = CsmTextSettingsBody(8, 1, 1, 0.0f, 0.0f);
    // The stream gets no options here, unlike in the test above, and the log is expected to stay
    // empty.
    QvxStream stream(body.data(), body.size(), m_log, nullptr);
    Qvx_ReadCsmTextSettingsTag(stream, Data());
    EXPECT_TRUE(m_log->entries.empty());

    QvxTextFieldCharacterDef* field = new QvxTextFieldCharacterDef;
    Data()->AddHandle(8, field);
    EXPECT_EQ(field->Flags(), 0);
    field->Release();
}

namespace
{
class TextTagLoadTest : public LoadProcessTest
{
};
} // namespace

// Through the tag-loader tables: each text tag files its definition under its id, a
// CSMTextSettings tag marks the definition it follows, and one that comes first changes
// nothing.
TEST_F(TextTagLoadTest, TextTagsOfAMovieLoadIntoDefinitionsUnderTheirIds)
{
    EditTextSpec field;
    field.id = 3;
    field.readOnly = true;
    field.variableName = "score";
    field.text = "0";
    EditTextSpec later;
    later.id = 6;
    StaticTextSpec text;
    text.id = 4;
    text.tagCode = 33;
    TextRecordSpec record;
    record.glyphs = {{1, 20}, {2, 30}};
    text.records = {record};

    SwfTags tags;
    tags.Add(37, EditTextBody(field));
    tags.Add(33, StaticTextBody(text));
    tags.Add(74, CsmTextSettingsBody(3, 1, 1, 0.0f, 0.0f));
    // The tag for id 6 comes before the definition of id 6, and the one for id 3 after its
    // definition; swapping them would undo the point of the test.
    tags.Add(74, CsmTextSettingsBody(6, 1, 1, 0.0f, 0.0f));
    tags.Add(37, EditTextBody(later));
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);

    QvxResourceHandle handle;
    ASSERT_TRUE(data->HandleById(&handle, 3));
    ASSERT_EQ(handle.GetResource()->TypeCode(), kQvxResourceEditText);
    auto* loadedField = static_cast<QvxTextFieldCharacterDef*>(handle.GetResource());
    EXPECT_STREQ(loadedField->VariableName().ToCStr(), "score");
    EXPECT_STREQ(loadedField->DefaultText().ToCStr(), "0");
    // The test asks only for read-only. The selectable and device font bits come with the defaults
    // of EditTextSpec, and the last bit from the settings tag that names id 3.
    EXPECT_EQ(loadedField->Flags(), kQvxTextReadOnly | kQvxTextSelectable | kQvxTextUseDeviceFont | kQvxTextCsmSettings);

    ASSERT_TRUE(data->HandleById(&handle, 4));
    ASSERT_EQ(handle.GetResource()->TypeCode(), kQvxResourceStaticText);
    auto* loadedText = static_cast<QvxStaticTextCharacterDef*>(handle.GetResource());
    ASSERT_EQ(loadedText->RunCount(), 1u);
    EXPECT_EQ(loadedText->RunAt(0).glyphs.Size(), 2u);
    EXPECT_EQ(loadedText->Flags(), 0);

    ASSERT_TRUE(data->HandleById(&handle, 6));
    // The early settings tag is not kept for later: it shows up in the trace below, but the
    // definition that follows stays unmarked.
    EXPECT_FALSE(static_cast<QvxTextFieldCharacterDef*>(handle.GetResource())->HasFlag(kQvxTextCsmSettings));

    const std::string trace = m_log->Text(kQvxLogParse);
    EXPECT_NE(trace.find("EditTextChar, id = 3\n"), std::string::npos);
    EXPECT_NE(trace.find("TextCharacter, id = 4\n"), std::string::npos);
    EXPECT_NE(trace.find("CSMTextSettings, id = 6\n"), std::string::npos);
}
