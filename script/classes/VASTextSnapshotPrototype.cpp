/*
 * Implements the script methods of TextSnapshot as thin adapters over the snapshot text. Each
 * finds the snapshot behind `this`, checks the argument count, converts the arguments and passes
 * the work on; a return before the result is set leaves it as it was. Character positions go
 * through Position and, where a range must not be empty, EndAfter. Coordinates are pixels for
 * scripts and twips inside, a factor of 20 applied here in both directions.
 */
#include "script/classes/VASTextSnapshotPrototype.h"

#include <cstdint>

#include "loader/QvxFontFace.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASTextSnapshotInstance.h"
#include "script/vm/VASRunContext.h"
#include "fonts/QvxTypeface.h"

VASTextSnapshotPrototype::VASTextSnapshotPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASTextSnapshotPrototype* VASTextSnapshotPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASTextSnapshotPrototype(lookup, parent);
}

namespace
{
const char kClassName[] = "TextSnapshot";

// Works for instances and for the prototype itself, whose own snapshot is empty. Null tells the
// caller to stop.
QvxSnapshotText* This(const VASCallInfo& info)
{
    return VAS_GetSnapshotText(VAS_ThisOfType(info, kVASObjectTextSnapshot, kClassName));
}

// A position argument: unsigned as scripts give it, kept within the snapshot's signed
// range.
int64_t Position(const VASCallInfo& info, uint32_t index)
{
    // A negative position wraps to a huge unsigned value and is then capped: -1 becomes 4294967295
    // and ends as 2147483647, far past the text instead of before it. The cap also makes the later
    // casts to int32_t lossless.
    const uint32_t value = info.Arg(index).ToUInt32(info.ctx);
    return value > uint32_t(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(value);
}

int32_t EndAfter(int64_t start, int64_t end)
{
    // Start 5 with end 3 gives end 6, the one character at 5. The sum is made in 64 bits because
    // start may already be INT32_MAX, where start + 1 would overflow 32 bits; the return caps it
    // again.
    if (end <= start)
        end = start + 1;
    return end > INT32_MAX ? INT32_MAX : int32_t(end);
}

void SetString(const VASCallInfo& info, const VString& text)
{
    info.result->SetAtom(VASAtom(info.ctx.GetRuntime()->GetAtomTable()->Intern(text.ToCStr(), text.GetSize())));
}

void FindText(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 3)
        return;
    const int64_t start = Position(info, 0);
    const VASAtom text = info.Arg(1).ToAtom(info.ctx);
    const bool caseSensitive = info.Arg(2).ToBoolean(info.ctx);
    info.result->SetInt(snapshot->FindText(int32_t(start), text.GetText(), caseSensitive));
}

void GetCount(const VASCallInfo& info)
{
    if (QvxSnapshotText* snapshot = This(info))
        info.result->SetInt(int32_t(snapshot->GetCharCount()));
}

void GetSelected(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 1)
        return;
    const int64_t start = Position(info, 0);
    // Without an end the range runs to the last character. On an empty snapshot with start 0 the
    // count is 0, and EndAfter still turns that into the range 0 to 1.
    const int64_t end = info.argCount >= 2 ? Position(info, 1) : int64_t(snapshot->GetCharCount());
    info.result->SetBool(snapshot->IsSelected(int32_t(start), EndAfter(start, end)));
}

void GetSelectedText(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot)
        return;
    // A missing argument means no line breaks.
    const bool lineBreaks = info.argCount >= 1 && info.Arg(0).ToBoolean(info.ctx);
    SetString(info, snapshot->GetSelectedText(lineBreaks));
}

void GetText(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 2)
        return;
    const int64_t start = Position(info, 0);
    const int64_t end = Position(info, 1);
    const bool lineBreaks = info.argCount >= 3 && info.Arg(2).ToBoolean(info.ctx);
    SetString(info, snapshot->GetSubString(int32_t(start), EndAfter(start, end), lineBreaks));
}

// One plain object per glyph record, appended to the array.
class RunInfoCollector : public QvxSnapshotRunInfoVisitor
{
public:
    // Both pointers are borrowed: the collector lives on the stack of GetTextRunInfo, which holds
    // the array for the whole visit.
    RunInfoCollector(VASRunContext& ctx, VASArrayElements* elements) : m_ctx(ctx), m_elements(elements) {}

    void Visit(const QvxSnapshotRunInfo& info) override
    {
        VASScriptObject* record = VASScriptObject::Create(m_ctx);
        // When memory runs out this glyph is left out and the visit goes on, so the array may hold
        // fewer records than there are glyphs.
        if (!record)
            return;
        // The index is the one value stored as an integer; the other numbers are stored as
        // doubles.
        Number(record, "indexInRun", double(info.indexInRun), true);
        VASVariant font;
        // A glyph without a font, or with a nameless one, reports an empty string, so the member
        // is present on each record.
        const char* name = info.font ? info.font->Name() : nullptr;
        font.SetAtom(m_ctx.GetLookup().Intern(name ? name : ""));
        Set(record, "font", font);
        Number(record, "color", double(info.color));
        Number(record, "height", double(info.height));
        Set(record, "selected", VASVariant(info.selected));
        const VMatrix2D& m = info.matrix;
        // The names cross over the matrix fields: b takes shy and c takes shx. All six values are
        // divided by 20, the scale and skew terms as well as the translation.
        Number(record, "matrix_a", double(m.sx) / 20.0);
        Number(record, "matrix_b", double(m.shy) / 20.0);
        Number(record, "matrix_c", double(m.shx) / 20.0);
        Number(record, "matrix_d", double(m.sy) / 20.0);
        Number(record, "matrix_tx", double(m.tx) / 20.0);
        Number(record, "matrix_ty", double(m.ty) / 20.0);
        const double xmin = double(info.corners[0]) / 20.0;
        const double ymin = double(info.corners[1]) / 20.0;
        const double xmax = double(info.corners[2]) / 20.0;
        const double ymax = double(info.corners[3]) / 20.0;
        // The box is stored as two extremes and handed out as four points, going round from (xmin,
        // ymax) over (xmax, ymax) and (xmax, ymin) to (xmin, ymin). Corners of 0, 0, 200, 400
        // twips give corner0 as (0, 20) and corner2 as (10, 0).
        Number(record, "corner0x", xmin);
        Number(record, "corner0y", ymax);
        Number(record, "corner1x", xmax);
        Number(record, "corner1y", ymax);
        Number(record, "corner2x", xmax);
        Number(record, "corner2y", ymin);
        Number(record, "corner3x", xmin);
        Number(record, "corner3y", ymin);
        VASVariant value;
        value.SetObject(record);
        m_elements->PushBack(value);
        // The array element now keeps the record, so the reference from Create is given up.
        record->ReleaseChecked();
    }

private:
    void Set(VASScriptObject* record, const char* name, const VASVariant& value)
    {
        record->SetMemberRaw(m_ctx.GetLookup(), m_ctx.GetLookup().Intern(name), value, 0);
    }
    void Number(VASScriptObject* record, const char* name, double value, bool integer = false)
    {
        Set(record, name, integer ? VASVariant(int32_t(value)) : VASVariant(value));
    }

    VASRunContext& m_ctx;
    VASArrayElements* m_elements;
};

void GetTextRunInfo(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 2)
        return;
    const int64_t start = Position(info, 0);
    const int64_t end = Position(info, 1);
    VASArrayInstance* array = VASArrayInstance::Create(info.ctx);
    if (!array)
        return;
    // If the elements cannot be had, the script still gets an array, just an empty one.
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
    {
        RunInfoCollector collector(info.ctx, elements);
        snapshot->VisitTextRunInfo(&collector, int32_t(start), int32_t(end));
    }
    info.result->SetObject(array);
    array->ReleaseChecked();
}

void HitTestTextNearPos(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 2)
        return;
    // Pixels to twips, so 10 becomes 200. The distance is scaled the same way, and a missing one
    // counts as 0.
    const double x = info.Arg(0).ToNumber(info.ctx) * 20.0;
    const double y = info.Arg(1).ToNumber(info.ctx) * 20.0;
    const double distance = info.argCount >= 3 ? info.Arg(2).ToNumber(info.ctx) * 20.0 : 0.0;
    info.result->SetNumber(double(snapshot->HitTestNearPos(float(x), float(y), float(distance))));
}

void SetSelectColor(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 1)
        return;
    // Scripts give 0xRRGGBB; the top byte is forced to full alpha, so 0x00FF00 becomes 0xFF00FF00
    // and a top byte given by the script has no effect.
    snapshot->SetSelectColor(info.Arg(0).ToUInt32(info.ctx) | 0xFF000000u);
}

void SetSelected(const VASCallInfo& info)
{
    QvxSnapshotText* snapshot = This(info);
    if (!snapshot || info.argCount < 3)
        return;
    const int64_t start = Position(info, 0);
    const int64_t end = Position(info, 1);
    const bool select = info.Arg(2).ToBoolean(info.ctx);
    // EndAfter makes even an empty or reversed range select or deselect one character.
    snapshot->SetSelected(int32_t(start), EndAfter(start, end), select);
}
}  // namespace

// The table has no count; the null entry marks its end and must stay last.
const VASMethodEntry kVASTextSnapshotPrototypeMethods[] = {
    {"findText", FindText},
    {"getCount", GetCount},
    {"getSelected", GetSelected},
    {"getSelectedText", GetSelectedText},
    {"getText", GetText},
    {"getTextRunInfo", GetTextRunInfo},
    {"hitTestTextNearPos", HitTestTextNearPos},
    {"setSelectColor", SetSelectColor},
    {"setSelected", SetSelected},
    {nullptr, nullptr},
};
