/*
 * Assembles small functions as byte code and has the script machine define them on this character.
 * Each Define method builds a body, wraps it in code that assigns it to a member, passes that to
 * Run and reads the member back. Run returns silently when it has no environment or cannot load
 * the code, so a failed definition shows up as an undefined value.
 */
#include "tests/support/fakes/EventTestTarget.h"

#include "loader/stream/QvxStream.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"

namespace
{
using Item = ActionAssembler::Item;

constexpr uint8_t kAdd2 = 0x47;

// Defines the function whose body is given under a member of the target.
void DefineMember(ActionAssembler& code, const char* member, const std::vector<std::string>& params,
                  const ActionAssembler& body)
{
    // The name is pushed first so that it lies beneath the function value when SetVariable takes
    // both.
    code.Push({Item::String(member)});
    code.DefineFunction("", params, body);
    code.SetVariable();
}
} // namespace

void EventTestTarget::Run(const ActionAssembler& code)
{
    VASRunContext* ctx = environment;
    if (!ctx)
        return;
    std::vector<uint8_t> bytes = code.Bytes();
    // The terminator is added before the stream is made, so the length read below includes it.
    bytes.push_back(0);  // End
    VASActionData* data = VASActionData::Create();
    if (!data)
        return;
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    bool read = data->ReadFromStream(&stream, uint32_t(bytes.size()));
    VASActionBlock* block = read ? new (root->runtime->GetHeap()) VASActionBlock(root->runtime, data) : nullptr;
    // Gives up the local reference before the null check, so neither path leaks it.
    data->Release();
    if (!block)
        return;
    VASScriptTarget* previous = ctx->GetTarget();
    // Holds the previous target through the run, as the script could drop other references to it
    // before it is restored.
    if (previous)
        previous->AddRef();
    ctx->SetTarget(this);
    block->Run(*ctx);
    ctx->SetTarget(previous);
    if (previous)
        previous->Release();
    block->Release();
}

VASVariant EventTestTarget::Member(const char* name)
{
    VASVariant value;
    VASLookupContext lookup{root->runtime, version};
    if (!GetMemberRaw(lookup, lookup.Intern(name), &value))
        value.SetUndefined();
    return value;
}

VASVariant EventTestTarget::DefineTracer(const char* member, const char* tag, const std::vector<std::string>& params)
{
    ActionAssembler body;
    // One string grows on the stack: tag "t" with arguments 1 and 2 becomes "t|1", then "t|1|2",
    // which is traced.
    body.Push({Item::String(tag)});
    for (const std::string& param : params)
    {
        body.Push({Item::String("|")});
        body.Action(kAdd2);
        body.Push({Item::String(param)});
        body.GetVariable();
        body.Action(kAdd2);
    }
    body.Trace();
    ActionAssembler code;
    DefineMember(code, member, params, body);
    Run(code);
    return Member(member);
}

VASVariant EventTestTarget::DefineReturner(const char* member, const char* name)
{
    ActionAssembler body;
    body.Push({Item::String("this")});
    body.GetVariable();
    body.Push({Item::String(name)});
    body.GetMember();
    body.Return();
    ActionAssembler code;
    DefineMember(code, member, {}, body);
    Run(code);
    return Member(member);
}

VASVariant EventTestTarget::DefineKeeper(const char* member, const std::vector<std::string>& params)
{
    ActionAssembler body;
    for (const std::string& param : params)
    {
        body.Push({Item::String("this")});
        body.GetVariable();
        // The name is pushed twice because GetVariable replaces the top copy with the argument's
        // value, leaving object, name and value for SetMember.
        body.Push({Item::String(param), Item::String(param)});
        body.GetVariable();
        body.SetMember();
    }
    ActionAssembler code;
    DefineMember(code, member, params, body);
    Run(code);
    return Member(member);
}
