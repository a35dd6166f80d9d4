#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

// The state id of the host's font map.
constexpr uint32_t kQvxStateFontMap = 21;

// What a font-map entry gives a font name: the name to look for instead, a scale and two
// adjustments for text drawn with it, and a style word. Style word 16 keeps the style the
// text asked for; any other word replaces italic and bold by its bits 0-1, and its bits
// 2-3 (shifted down) with bit 0x20 give the style under which a font-library font is
// registered and found.
struct QvxFontMapping
{
    static constexpr uint32_t kKeepStyle = 16;

    VString mappedName;
    float scale = 1.0f;
    float adjustment1 = 0.0f;
    float adjustment2 = 0.0f;
    uint32_t styleWord = kKeepStyle;
};

// The host's table of font substitutions, read by the font resolvers of every movie that
// sees it (state 21). Names compare without regard to ASCII case; a later entry for a
// name replaces the earlier one. Filled by the host before movies use it, then only read.
class QvxFontMap : public QvxState
{
public:
    QvxFontMap() : QvxState(kQvxStateFontMap) {}

    // False when the names are missing or memory could not be had.
    bool MapFont(const char* name, const char* mappedName, uint32_t styleWord = QvxFontMapping::kKeepStyle,
                 float scale = 1.0f, float adjustment1 = 0.0f, float adjustment2 = 0.0f);
    // Copies the entry of `name` into `out`; false (out untouched) when there is none.
    bool GetMapping(const char* name, QvxFontMapping* out) const;
    uint32_t Size() const { return m_entries.Size(); }

protected:
    ~QvxFontMap() override = default;

private:
    VHashSet<VString, QvxFontMapping, VStringNoCaseHashTraits> m_entries;
};
