#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"

class QvxFontResource;
class QvxResolvedFont;
class QvxResource;

// Whoever registers resolved fonts (the font resolver) and must hear when one dies.
class QvxResolvedFontOwner
{
public:
    virtual void ForgetFont(QvxResolvedFont* font) = 0;

protected:
    ~QvxResolvedFontOwner() = default;
};

// A font name and style resolved for text: the font resource found, the name asked for
// (kept only when it differs from the typeface's name other than in case), the style and
// the scale and adjustments a font-map entry gave. Counted without interlocking: it
// belongs to the thread that advances its movie.
class QvxResolvedFont : public VRefCountedPlain
{
public:
    // Takes a reference on the font resource and on the source (the movie definition or
    // other resource the font came from; may be null). `owner` is told when the font
    // dies; null for fonts that are never registered.
    QvxResolvedFont(QvxResolvedFontOwner* owner, QvxFontResource* font, const char* requestedName, uint32_t style,
                    QvxResource* source);

    QvxResolvedFontOwner* Owner() const { return m_owner; }
    // The owner lets go of the font: it is no longer told when the font dies.
    void DetachOwner() { m_owner = nullptr; }
    QvxFontResource* FontResource() const { return m_font; }
    QvxResource* Source() const { return m_source; }
    uint32_t Style() const { return m_style; }
    // The requested name, empty when it is the typeface's own.
    const VString& RequestedName() const { return m_name; }
    float Scale() const { return m_scale; }
    float Adjustment1() const { return m_adjustment1; }
    float Adjustment2() const { return m_adjustment2; }
    void SetMapping(float scale, float adjustment1, float adjustment2)
    {
        m_scale = scale;
        m_adjustment1 = adjustment1;
        m_adjustment2 = adjustment2;
    }

protected:
    ~QvxResolvedFont() override;

private:
    QvxResolvedFontOwner* m_owner;
    uint32_t m_style;
    VStringInOwnerHeap m_name;
    float m_scale = 1.0f;
    float m_adjustment1 = 0.0f;
    float m_adjustment2 = 0.0f;
    QvxFontResource* m_font;
    QvxResource* m_source;
};
