// Fuzzes the texts a script hands a text field: the input (up to its first NUL) is written
// as the field's shadowStyle and its restrict text, and, split at line ends, read as image substitution patterns
// (every line but the last) and a text searched for them at every position (the last).
// The shadow style must keep the last accepted text when it refuses one; the restrict set
// must be sorted, disjoint, non-empty ranges; a substitution found must be a prefix of the
// text where it was found.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "text/QvxCharRangeSet.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxTextImage.h"
#include "text/QvxTextShadowStyle.h"
#include "text/document/QvxWideText.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
QvxTextFieldCharacterDef* g_definition = nullptr;
QvxTextFieldInstance* g_field = nullptr;

bool SameOffsets(const VArray<QvxTextShadowStyle::Offset>& a, const VArray<QvxTextShadowStyle::Offset>& b)
{
    if (a.Size() != b.Size())
        return false;
    for (uint32_t i = 0; i < a.Size(); ++i)
    {
        // NaN parts compare by their bits' meaning: both NaN is the same offset.
        const bool xSame = a[i].x == b[i].x || (a[i].x != a[i].x && b[i].x != b[i].x);
        const bool ySame = a[i].y == b[i].y || (a[i].y != a[i].y && b[i].y != b[i].y);
        if (!xSame || !ySame)
            return false;
    }
    return true;
}

void FuzzShadowStyle(const std::string& text)
{
    const QvxTextShadowStyle* style = g_field->GetShadowStyle();
    const std::string before = style ? style->GetText().ToCStr() : "";
    const bool accepted = g_field->SetShadowStyle(text.c_str());
    style = g_field->GetShadowStyle();
    FuzzCheck(style != nullptr);
    const std::string after = style->GetText().ToCStr();
    FuzzCheck(after == (accepted && !text.empty() ? text : before));
    if (!accepted)
    {
        // The passes are those of the text kept.
        QvxTextShadowStyle again;
        FuzzCheck(again.Parse(after.c_str()));
        FuzzCheck(SameOffsets(again.ShadowOffsets(), style->ShadowOffsets()));
        FuzzCheck(SameOffsets(again.TextOffsets(), style->TextOffsets()));
    }
}

void FuzzRestrict(const std::string& text)
{
    g_field->SetRestrict(text.c_str());
    if (const QvxCharRangeSet* set = g_field->GetRestrict())
    {
        uint64_t end = 0;
        for (uint32_t i = 0; i < set->RangeCount(); ++i)
        {
            const QvxCharRangeSet::Range& range = set->RangeAt(i);
            FuzzCheck(range.count > 0);
            FuzzCheck(i == 0 || range.first >= end);
            end = range.End();
            FuzzCheck(set->Contains(range.first) && set->Contains(uint32_t(end - 1)));
        }
    }
    g_field->SetRestrict(nullptr);
    FuzzCheck(g_field->GetRestrict() == nullptr);
}

void FuzzSubstitutions(const std::string& input)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); ++i)
        if (i == input.size() || input[i] == '\n')
        {
            lines.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    QvxTextImage* image = new QvxTextImage();
    if (!image)
        return;
    {
        QvxImageSubstitutions table;
        for (size_t i = 0; i + 1 < lines.size(); ++i)
        {
            QvxDecodedText units(lines[i].c_str(), ptrdiff_t(lines[i].size()));
            QvxImageSubstitution entry;
            const uint32_t count = units.Units() ? units.Count() : 0;
            if (count > QvxImageSubstitution::kMaxPattern)
                continue;
            for (uint32_t u = 0; u < count; ++u)
                entry.pattern[u] = units.Units()[u];
            entry.length = uint8_t(count);
            entry.image = image;
            table.Add(entry);
        }
        QvxDecodedText text(lines.back().c_str(), ptrdiff_t(lines.back().size()));
        const uint32_t length = text.Units() ? text.Count() : 0;
        for (uint32_t at = 0; at < length; ++at)
        {
            const QvxImageSubstitution* found = table.Find(text.Units() + at, length - at);
            if (!found)
                continue;
            FuzzCheck(found->length > 0 && found->length <= length - at);
            for (uint32_t u = 0; u < found->length; ++u)
                FuzzCheck(found->pattern[u] == text.Units()[at + u]);
        }
        table.RemoveImage(image);
        FuzzCheck(table.IsEmpty());
    }
    image->Release();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_definition = new QvxTextFieldCharacterDef;
    g_definition->SetDynamicDefaults();
    QvxCharacter* made = g_definition->MakeInstance(nullptr, 1, nullptr);
    g_field = made ? static_cast<QvxTextFieldInstance*>(made->AsScriptCharacter()) : nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheck(g_field != nullptr);
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, input.find('\0'));
    FuzzShadowStyle(text);
    FuzzRestrict(text);
    FuzzSubstitutions(input);
    return 0;
}
