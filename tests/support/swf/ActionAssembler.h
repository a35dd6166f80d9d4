#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes ActionScript byte-code for tests, fuzz seeds and benchmarks: one action record
// after the other, exactly as asked (no End action is added; call End()). A record is
// its code byte and, for codes 0x80 and above, a u16 length and that many bytes.
//
// Jumps and Ifs name labels that may be placed later; their offsets (relative to the
// record that follows the branch) are filled in when the bytes are taken. Function,
// With and Try bodies are separate assemblers whose bytes follow the opening record, so
// a body's size fields are the lengths of the bodies given; a label belongs to the
// assembler that made it.
//
// Malformed input is written with Raw (any bytes) and CutLastRecord (the last record
// stops after a number of its bytes while its declared length stays).
class ActionAssembler
{
public:
    // One item of a Push record.
    struct Item
    {
        uint8_t type = 3;
        std::string text;   // type 0
        float f = 0;        // type 1
        double d = 0;       // type 6
        uint32_t value = 0; // register (4), boolean (5), int (7), pool index (8, 9)

        static Item String(const std::string& s);
        static Item Float(float v);
        static Item Null();
        static Item Undefined();
        static Item Register(uint8_t r);
        static Item Bool(bool v);
        // Written in the SWF's word order: the high 32 bits first, each word little-endian.
        static Item Double(double v);
        static Item Int(int32_t v);
        static Item Pool(uint8_t index);
        static Item Pool16(uint16_t index);
    };

    // A DefineFunction2 parameter: register 0 means the parameter lives in a variable.
    struct Param
    {
        uint8_t reg = 0;
        std::string name;
    };

    // Where a Try's catch block finds the thrown value.
    struct CatchTarget
    {
        bool inRegister = false;
        uint8_t reg = 0;
        std::string name;

        static CatchTarget Register(uint8_t r) { return {true, r, {}}; }
        static CatchTarget Name(const std::string& n) { return {false, 0, n}; }
    };

    using Label = size_t;

    // --- Labels and branches ---------------------------------------------------------
    Label NewLabel();
    // Places the label at the current end of the code.
    void Mark(Label label);
    void Jump(Label label);
    void If(Label label);
    // A branch by a raw offset (to reach outside the code or into a record).
    void JumpBy(int16_t offset);
    void IfBy(int16_t offset);

    // --- Records with fields ---------------------------------------------------------
    void Push(const std::vector<Item>& items);
    void ConstantPool(const std::vector<std::string>& strings);
    void DefineFunction(const std::string& name, const std::vector<std::string>& params, const ActionAssembler& body);
    void DefineFunction2(const std::string& name, uint8_t registerCount, uint16_t flags,
                         const std::vector<Param>& params, const ActionAssembler& body);
    // The catch and finally blocks are written when given (flags 0x01 and 0x02); a catch
    // target in a register sets 0x04.
    void Try(const CatchTarget& target, const ActionAssembler& tryBody, const ActionAssembler* catchBody,
             const ActionAssembler* finallyBody);
    void With(const ActionAssembler& body);
    void StoreRegister(uint8_t reg);
    void GotoFrame(uint16_t frame);
    void GetUrl(const std::string& url, const std::string& target);
    void WaitForFrame(uint16_t frame, uint8_t skip);
    void SetTarget(const std::string& name);
    void GotoLabel(const std::string& label);
    void WaitForFrame2(uint8_t skip);
    void GetUrl2(uint8_t flags);
    // The scene bias is written when given (flag 0x02).
    void GotoFrame2(bool play, const uint16_t* sceneBias);

    // --- Any action by code ----------------------------------------------------------
    // Codes below 0x80 are one byte (the payload must be empty); others carry the payload
    // behind their length.
    void Action(uint8_t code, const std::vector<uint8_t>& payload = {});
    void End() { Action(0x00); }
    void Pop() { Action(0x17); }
    void Trace() { Action(0x26); }
    void GetVariable() { Action(0x1C); }
    // Pushes a name and reads the variable it names.
    void GetVariableNamed(const std::string& name)
    {
        Push({Item::String(name)});
        GetVariable();
    }
    // Reads the variable a name names and traces it.
    void TraceVariableNamed(const std::string& name)
    {
        GetVariableNamed(name);
        Trace();
    }
    void SetVariable() { Action(0x1D); }
    void DefineLocal() { Action(0x3C); }
    void DefineLocal2() { Action(0x41); }
    void CallFunction() { Action(0x3D); }
    void CallMethod() { Action(0x52); }
    void GetMember() { Action(0x4E); }
    void SetMember() { Action(0x4F); }
    void Return() { Action(0x3E); }
    void Throw() { Action(0x2A); }

    // --- Malformed input -------------------------------------------------------------
    void Raw(const std::vector<uint8_t>& bytes);
    // Keeps the first `keep` bytes of the last record (nothing when there is none or it
    // is shorter); branches inside the cut part are dropped.
    void CutLastRecord(size_t keep);

    // --- Output ----------------------------------------------------------------------
    // The code with every branch resolved; a branch to a label never placed, or out of
    // the 16-bit range, is reported through the test kit's failure channel and left 0.
    std::vector<uint8_t> Bytes() const;
    // The body of a DoAction tag (code 12) and of a DoInitAction tag (code 59).
    std::vector<uint8_t> DoActionBody() const { return Bytes(); }
    std::vector<uint8_t> DoInitActionBody(uint16_t spriteId) const;
    // Start offsets of the records written so far (Raw bytes are one record).
    const std::vector<size_t>& RecordStarts() const { return m_records; }
    size_t Size() const { return m_code.size(); }

private:
    struct Fixup
    {
        size_t at;    // offset of the s16 field
        size_t next;  // offset of the record after the branch
        Label label;
    };

    void BeginRecord() { m_records.push_back(m_code.size()); }
    void Record(uint8_t code, const std::vector<uint8_t>& payload);
    void Branch(uint8_t code, Label label);

    std::vector<uint8_t> m_code;
    std::vector<size_t> m_records;
    std::vector<Fixup> m_fixups;
    std::vector<long long> m_labels; // offset, -1 while not placed
};
