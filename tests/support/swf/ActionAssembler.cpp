/*
 * Builds action byte-code in one growing byte vector and notes where each record starts. Most
 * methods assemble a payload and pass it to Record, which adds the code and length; Branch writes
 * its own bytes so that it can note where an offset must be filled in later. Bytes resolves those
 * offsets in a copy, so the assembler can be extended and asked again. A nested body is resolved
 * by its own assembler and copied in, so later changes to it do not reach the outer code.
 */
#include "tests/support/swf/ActionAssembler.h"

#include <cstring>

#include "tests/support/KitFailure.h"

namespace
{

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped, so callers check
// lengths beforehand where it matters.
void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

void PutString(std::vector<uint8_t>& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

void PutBody(std::vector<uint8_t>& out, const std::vector<uint8_t>& body)
{
    out.insert(out.end(), body.begin(), body.end());
}

// Serves record payloads as well as nested bodies. A longer one is reported, and the returned size
// keeps only the low 16 bits.
uint16_t BodySize(const std::vector<uint8_t>& body)
{
    if (body.size() > 0xFFFF)
        ReportKitFailure("ActionAssembler: a nested body is longer than 65535 bytes");
    return static_cast<uint16_t>(body.size());
}

} // namespace

// The type set by each of these factories is the byte Push writes, and it also decides which
// member Push reads.
ActionAssembler::Item ActionAssembler::Item::String(const std::string& s)
{
    Item item;
    item.type = 0;
    item.text = s;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Float(float v)
{
    Item item;
    item.type = 1;
    item.f = v;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Null()
{
    Item item;
    item.type = 2;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Undefined()
{
    Item item;
    item.type = 3;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Register(uint8_t r)
{
    Item item;
    item.type = 4;
    item.value = r;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Bool(bool v)
{
    Item item;
    item.type = 5;
    item.value = v ? 1 : 0;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Double(double v)
{
    Item item;
    item.type = 6;
    item.d = v;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Int(int32_t v)
{
    Item item;
    item.type = 7;
    // The cast keeps the bit pattern, so -1 is written as four FF bytes.
    item.value = static_cast<uint32_t>(v);
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Pool(uint8_t index)
{
    Item item;
    item.type = 8;
    item.value = index;
    return item;
}

ActionAssembler::Item ActionAssembler::Item::Pool16(uint16_t index)
{
    Item item;
    item.type = 9;
    item.value = index;
    return item;
}

ActionAssembler::Label ActionAssembler::NewLabel()
{
    // A label is an index into this list, and -1 marks it as not yet placed.
    m_labels.push_back(-1);
    return m_labels.size() - 1;
}

void ActionAssembler::Mark(Label label)
{
    if (label >= m_labels.size())
    {
        ReportKitFailure("ActionAssembler: Mark of a label this assembler did not make");
        return;
    }
    // Marking a label again moves it for all its branches, earlier ones included, because offsets
    // are worked out only in Bytes.
    m_labels[label] = static_cast<long long>(m_code.size());
}

void ActionAssembler::Branch(uint8_t code, Label label)
{
    BeginRecord();
    m_code.push_back(code);
    PutU16(m_code, 2);
    Fixup fixup;
    // After the code and length bytes the size is the position of the offset field. For a branch
    // at 0 the field is at 3 and the next record at 5.
    fixup.at = m_code.size();
    fixup.next = m_code.size() + 2;
    fixup.label = label;
    m_fixups.push_back(fixup);
    // The zero holds the place of the offset until Bytes fills it in its copy.
    PutU16(m_code, 0);
}

void ActionAssembler::Jump(Label label)
{
    Branch(0x99, label);
}

void ActionAssembler::If(Label label)
{
    Branch(0x9D, label);
}

void ActionAssembler::JumpBy(int16_t offset)
{
    // Going through Record leaves no fixup, so Bytes keeps the offset as given. An offset of -5
    // leads back to the branch itself, whose record is 5 bytes long.
    std::vector<uint8_t> payload;
    PutU16(payload, static_cast<uint16_t>(offset));
    Record(0x99, payload);
}

void ActionAssembler::IfBy(int16_t offset)
{
    std::vector<uint8_t> payload;
    PutU16(payload, static_cast<uint16_t>(offset));
    Record(0x9D, payload);
}

void ActionAssembler::Push(const std::vector<Item>& items)
{
    std::vector<uint8_t> p;
    for (const Item& item : items)
    {
        p.push_back(item.type);
        switch (item.type)
        {
        case 0:
            PutString(p, item.text);
            break;
        case 1:
        {
            uint32_t bits;
            std::memcpy(&bits, &item.f, 4);
            PutU32(p, bits);
            break;
        }
        case 6:
        {
            uint64_t bits;
            std::memcpy(&bits, &item.d, 8);
            // The high word goes first although each word is little-endian: 1.0 becomes 00 00 F0
            // 3F 00 00 00 00.
            PutU32(p, static_cast<uint32_t>(bits >> 32));
            PutU32(p, static_cast<uint32_t>(bits));
            break;
        }
        case 4:
        case 5:
        case 8:
            p.push_back(static_cast<uint8_t>(item.value));
            break;
        case 7:
            PutU32(p, item.value);
            break;
        case 9:
            PutU16(p, item.value);
            break;
        default: // null, undefined: the type byte alone
            break;
        }
    }
    Record(0x96, p);
}

void ActionAssembler::ConstantPool(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> p;
    PutU16(p, static_cast<uint32_t>(strings.size()));
    for (const std::string& s : strings)
        PutString(p, s);
    Record(0x88, p);
}

void ActionAssembler::DefineFunction(const std::string& name, const std::vector<std::string>& params,
                                     const ActionAssembler& body)
{
    // Taking the bytes resolves the body's own labels, so they must all be placed before this
    // call. The offsets stay right after the copy because they are relative.
    std::vector<uint8_t> code = body.Bytes();
    std::vector<uint8_t> p;
    PutString(p, name);
    PutU16(p, static_cast<uint32_t>(params.size()));
    for (const std::string& s : params)
        PutString(p, s);
    PutU16(p, BodySize(code));
    Record(0x9B, p);
    // The body follows the record and is not counted in the record's length, only in the size
    // field that ends its payload. It gets no record starts here, so CutLastRecord still measures
    // from the function's opening byte and can cut into the body.
    PutBody(m_code, code);
}

void ActionAssembler::DefineFunction2(const std::string& name, uint8_t registerCount, uint16_t flags,
                                      const std::vector<Param>& params, const ActionAssembler& body)
{
    std::vector<uint8_t> code = body.Bytes();
    std::vector<uint8_t> p;
    PutString(p, name);
    PutU16(p, static_cast<uint32_t>(params.size()));
    p.push_back(registerCount);
    PutU16(p, flags);
    for (const Param& param : params)
    {
        p.push_back(param.reg);
        PutString(p, param.name);
    }
    PutU16(p, BodySize(code));
    Record(0x8E, p);
    PutBody(m_code, code);
}

void ActionAssembler::Try(const CatchTarget& target, const ActionAssembler& tryBody, const ActionAssembler* catchBody,
                          const ActionAssembler* finallyBody)
{
    std::vector<uint8_t> tryCode = tryBody.Bytes();
    std::vector<uint8_t> catchCode = catchBody ? catchBody->Bytes() : std::vector<uint8_t>();
    std::vector<uint8_t> finallyCode = finallyBody ? finallyBody->Bytes() : std::vector<uint8_t>();
    // A catch block with a register target and no finally block gives 0x05.
    uint8_t flags = 0;
    if (catchBody)
        flags |= 0x01;
    if (finallyBody)
        flags |= 0x02;
    if (target.inRegister)
        flags |= 0x04;
    std::vector<uint8_t> p;
    p.push_back(flags);
    // All three sizes are written even for a block not given, which counts as 0; the flags tell a
    // missing block from an empty one. The bodies must follow in this same order.
    PutU16(p, BodySize(tryCode));
    PutU16(p, BodySize(catchCode));
    PutU16(p, BodySize(finallyCode));
    if (target.inRegister)
        p.push_back(target.reg);
    else
        PutString(p, target.name);
    Record(0x8F, p);
    PutBody(m_code, tryCode);
    PutBody(m_code, catchCode);
    PutBody(m_code, finallyCode);
}

void ActionAssembler::With(const ActionAssembler& body)
{
    std::vector<uint8_t> code = body.Bytes();
    std::vector<uint8_t> p;
    PutU16(p, BodySize(code));
    Record(0x94, p);
    PutBody(m_code, code);
}

void ActionAssembler::StoreRegister(uint8_t reg)
{
    Record(0x87, {reg});
}

void ActionAssembler::GotoFrame(uint16_t frame)
{
    std::vector<uint8_t> p;
    PutU16(p, frame);
    Record(0x81, p);
}

void ActionAssembler::GetUrl(const std::string& url, const std::string& target)
{
    std::vector<uint8_t> p;
    PutString(p, url);
    PutString(p, target);
    Record(0x83, p);
}

void ActionAssembler::WaitForFrame(uint16_t frame, uint8_t skip)
{
    std::vector<uint8_t> p;
    PutU16(p, frame);
    p.push_back(skip);
    Record(0x8A, p);
}

void ActionAssembler::SetTarget(const std::string& name)
{
    std::vector<uint8_t> p;
    PutString(p, name);
    Record(0x8B, p);
}

void ActionAssembler::GotoLabel(const std::string& label)
{
    std::vector<uint8_t> p;
    PutString(p, label);
    Record(0x8C, p);
}

void ActionAssembler::WaitForFrame2(uint8_t skip)
{
    Record(0x8D, {skip});
}

void ActionAssembler::GetUrl2(uint8_t flags)
{
    Record(0x9A, {flags});
}

void ActionAssembler::GotoFrame2(bool play, const uint16_t* sceneBias)
{
    std::vector<uint8_t> p;
    // Playing with a scene bias gives 0x03 and two more bytes; without a bias the payload is this
    // one byte.
    p.push_back(static_cast<uint8_t>((play ? 0x01 : 0) | (sceneBias ? 0x02 : 0)));
    if (sceneBias)
        PutU16(p, *sceneBias);
    Record(0x9F, p);
}

void ActionAssembler::Action(uint8_t code, const std::vector<uint8_t>& payload)
{
    // The payload is only reported here; Record then leaves it out and writes the code byte alone.
    if (code < 0x80 && !payload.empty())
        ReportKitFailure("ActionAssembler: an action below 0x80 has no payload");
    Record(code, payload);
}

void ActionAssembler::Record(uint8_t code, const std::vector<uint8_t>& payload)
{
    // The start must be noted before the first byte is added, since it is taken from the current
    // size.
    BeginRecord();
    m_code.push_back(code);
    if (code < 0x80)
        return;
    PutU16(m_code, BodySize(payload));
    PutBody(m_code, payload);
}

void ActionAssembler::Raw(const std::vector<uint8_t>& bytes)
{
    // The bytes count as one record whatever they hold, so CutLastRecord measures from the first
    // of them.
    BeginRecord();
    PutBody(m_code, bytes);
}

void ActionAssembler::CutLastRecord(size_t keep)
{
    if (m_records.empty())
        return;
    // A cut at or past the end of the code changes nothing.
    size_t end = m_records.back() + keep;
    if (end >= m_code.size())
        return;
    m_code.resize(end);
    std::vector<Fixup> kept;
    // A fixup stays only if both bytes of its field survive, otherwise Bytes would write past the
    // end. For a branch at 10 cut to 4 bytes, the field at 13 needs 15 but the code ends at 14, so
    // it is dropped.
    for (const Fixup& f : m_fixups)
        if (f.at + 2 <= end)
            kept.push_back(f);
    m_fixups.swap(kept);
}

std::vector<uint8_t> ActionAssembler::Bytes() const
{
    std::vector<uint8_t> out = m_code;
    for (const Fixup& f : m_fixups)
    {
        if (f.label >= m_labels.size() || m_labels[f.label] < 0)
        {
            ReportKitFailure("ActionAssembler: a branch to a label that was never placed");
            continue;
        }
        // Offsets count from the record after the branch: with next at 5, a label at 12 gives 7
        // and a label at 0 gives -5, written as FB FF.
        long long offset = m_labels[f.label] - static_cast<long long>(f.next);
        if (offset < -32768 || offset > 32767)
        {
            // Skipping the write leaves the zero from Branch, which leads to the record right
            // after it.
            ReportKitFailure("ActionAssembler: a branch offset outside 16 bits");
            continue;
        }
        uint16_t v = static_cast<uint16_t>(static_cast<int16_t>(offset));
        out[f.at] = static_cast<uint8_t>(v & 0xFF);
        out[f.at + 1] = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

std::vector<uint8_t> ActionAssembler::DoInitActionBody(uint16_t spriteId) const
{
    std::vector<uint8_t> out;
    // The sprite id stands in front of the code, and branches are unaffected because their offsets
    // are relative.
    PutU16(out, spriteId);
    PutBody(out, Bytes());
    return out;
}
