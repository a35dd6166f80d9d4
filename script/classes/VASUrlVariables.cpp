#include "script/classes/VASUrlVariables.h"

#include "kernel/text/VStringBuilder.h"
#include "player/QvxLoadQueue.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"

namespace
{
VASAtom InternText(VASRunContext& ctx, const VStringBuilder& text)
{
    return VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(text.GetText(), text.GetSize()));
}

void SetPair(VASRunContext& ctx, VASScriptable* target, const VStringBuilder& name, const VStringBuilder& value)
{
    // A pair whose text could not be had in full is not set at all.
    if (name.HasFailed() || value.HasFailed())
        return;
    const VASAtom nameAtom = InternText(ctx, name);
    VASVariant text(InternText(ctx, value));
    target->SetMember(ctx, nameAtom, text, 0);
}

// Writes the pairs straight into the text being built. Reading a value may run script
// code (a getter, a toString), so each pair counts as work; once the encoding ends (out
// of time, a nesting guard tripped inside, the text past its limit) the members left are
// passed over.
class PairCollector : public VASMemberVisitor
{
public:
    PairCollector(VASRunContext& ctx, VASScriptable* object, VStringBuilder& out)
        : m_ctx(ctx), m_object(object), m_out(out), m_work(ctx), m_scope(ctx.GetRuntime()),
          m_nested(ctx.GetRuntime()->JoinDepth() > 1)
    {
    }

    // False when the encoding gave up.
    bool IsComplete() const { return !m_stopped && !m_out.HasFailed(); }
    // Whether a nesting guard tripped inside, and whether this encoding runs inside
    // another join or encoding (a value's text being this object's encoding).
    bool IsCut() const { return m_scope.IsCut(); }
    bool IsNested() const { return m_nested; }

    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)attributes;
        if (m_stopped || m_out.HasFailed() || m_scope.IsCut())
            return;
        if (!m_out.IsEmpty())
            m_out.AppendByte('&');
        VAS_AppendEscaped(m_out, name.GetText(), name.GetSize());
        m_out.AppendByte('=');
        // A property added with addProperty is read through its getter.
        VASVariant read;
        if (value.GetType() == kVASTypeProperty && !value.GetPropertyValue(m_ctx, m_object, &read))
            read.SetUndefined();
        const VASAtom text = (value.GetType() == kVASTypeProperty ? read : value).ToAtom(m_ctx);
        if (m_work.IsStopped())
        {
            m_stopped = true;
            return;
        }
        // A long value is escaped piece by piece, each byte a unit of work.
        const char* bytes = text.GetText();
        const size_t size = text.GetSize();
        for (size_t at = 0; at < size; at += kValuePiece)
        {
            const size_t piece = size - at < kValuePiece ? size - at : kValuePiece;
            VAS_AppendEscaped(m_out, bytes + at, piece);
            if (m_work.Add(piece))
            {
                m_stopped = true;
                return;
            }
        }
        m_stopped = m_work.Add(1 + name.GetSize() / VASNativeWork::kBytesPerUnit);
    }

private:
    static constexpr size_t kValuePiece = 65536;

    VASRunContext& m_ctx;
    VASScriptable* m_object;
    VStringBuilder& m_out;
    VASNativeWork m_work;
    VASJoinScope m_scope;
    bool m_nested;
    bool m_stopped = false;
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
    // In the movie's heap, under its ceiling, as the members they make.
    VStringBuilder name(ctx.GetRuntime()->GetHeap());
    VStringBuilder value(ctx.GetRuntime()->GetHeap());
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
            value.AppendByte(c);
        else
            name.AppendByte(c);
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
    // The unescaped copy is as long as the text: it is taken from the movie's heap.
    VStringBuilder unescaped(ctx.GetRuntime() ? ctx.GetRuntime()->GetHeap() : nullptr);
    if (!VAS_AppendUnescaped(unescaped, text, length))
        return false;
    return VAS_DecodeUrlVariables(ctx, target, unescaped.GetText(), unescaped.GetSize());
}

bool VAS_EncodeUrlVariablesInto(VASRunContext& ctx, VASScriptable* object, VStringBuilder& out)
{
    if (!object || !ctx.GetRuntime())
        return !out.HasFailed();
    const size_t start = out.GetSize();
    PairCollector collector(ctx, object, out);
    object->VisitMembers(ctx.GetLookup(), collector, 0, object);
    // A cut encoding inside another gives no text: each level escapes the text of the
    // one inside it, so partial texts handed up would grow by half again at every level.
    if (collector.IsCut() && collector.IsNested())
        out.Truncate(start);
    return collector.IsComplete();
}

VString VAS_EncodeUrlVariables(VASRunContext& ctx, VASScriptable* object)
{
    VStringBuilder out;
    VString text;
    if (VAS_EncodeUrlVariablesInto(ctx, object, out))
        out.MoveTo(text);
    return text;
}
