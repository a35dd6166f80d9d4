#include "script/classes/VASUrlVariables.h"

#include "kernel/VStringBuffer.h"
#include "player/QvxLoadQueue.h"
#include "script/vm/VASAtom.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/VASVariant.h"

namespace
{
VASAtom InternBuffer(VASRunContext& ctx, const VStringBuffer& buffer)
{
    return VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(buffer.ToCStr(), buffer.GetSize()));
}

void SetPair(VASRunContext& ctx, VASScriptable* target, const VStringBuffer& name, const VStringBuffer& value)
{
    const VASAtom nameAtom = InternBuffer(ctx, name);
    VASVariant text(InternBuffer(ctx, value));
    target->SetMember(ctx, nameAtom, text, 0);
}

class PairCollector : public VASMemberVisitor
{
public:
    PairCollector(VASRunContext& ctx, VASScriptable* object, VStringBuffer& out) : m_ctx(ctx), m_object(object), m_out(out)
    {
    }

    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)attributes;
        VString escaped;
        if (!m_out.IsEmpty())
            m_out.AppendText("&", 1);
        if (!name.IsEmpty())
        {
            VAS_EscapeString(name.GetText(), name.GetSize(), escaped);
            m_out.AppendText(escaped.ToCStr(), ptrdiff_t(escaped.GetSize()));
        }
        m_out.AppendText("=", 1);
        // A property added with addProperty is read through its getter.
        VASVariant read;
        if (value.GetType() == kVASTypeProperty && !value.GetPropertyValue(m_ctx, m_object, &read))
            read.SetUndefined();
        const VASAtom text = (value.GetType() == kVASTypeProperty ? read : value).ToAtom(m_ctx);
        if (!text.IsEmpty())
        {
            VAS_EscapeString(text.GetText(), text.GetSize(), escaped);
            m_out.AppendText(escaped.ToCStr(), ptrdiff_t(escaped.GetSize()));
        }
    }

private:
    VASRunContext& m_ctx;
    VASScriptable* m_object;
    VStringBuffer& m_out;
};
}  // namespace

VString VAS_UrlVariablesText(const uint8_t* bytes, size_t size)
{
    return Qvx_DecodeVariablesText(bytes, size);
}

bool VAS_DecodeUrlVariables(VASRunContext& ctx, VASScriptable* target, const char* text, size_t length)
{
    if (!text || length == 0)
        return false;
    if (!target || !ctx.GetRuntime())
        return true;
    VStringBuffer name;
    VStringBuffer value;
    bool inValue = false;
    // Byte by byte: the separators are ASCII, and no byte of a multi-byte UTF-8 sequence
    // is, so this walks the same pairs as a walk by code points.
    for (size_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c == '\r')
            c = '\n';
        if (c == '&')
        {
            SetPair(ctx, target, name, value);
            name.Clear();
            value.Clear();
            inValue = false;
        }
        else if (!inValue && c == '=')
            inValue = true;
        else if (inValue)
            value.AppendText(&c, 1);
        else
            name.AppendText(&c, 1);
    }
    // A trailing name without '=' ("a" alone) is no pair: only '&' sets one without it.
    if (!name.IsEmpty() && inValue)
        SetPair(ctx, target, name, value);
    return true;
}

bool VAS_DecodeUrlEncodedText(VASRunContext& ctx, VASScriptable* target, const char* text, size_t length)
{
    if (!text)
        return false;
    VString unescaped;
    VAS_UnescapeString(text, length, unescaped);
    return VAS_DecodeUrlVariables(ctx, target, unescaped.ToCStr(), unescaped.GetSize());
}

VString VAS_EncodeUrlVariables(VASRunContext& ctx, VASScriptable* object)
{
    VStringBuffer out;
    if (object && ctx.GetRuntime())
    {
        PairCollector collector(ctx, object, out);
        object->VisitMembers(ctx.GetLookup(), collector, 0, object);
    }
    return VString(out);
}
