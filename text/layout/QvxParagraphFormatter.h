#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "text/layout/QvxLayoutLine.h"
#include "text/layout/QvxRunFontCache.h"

class QvxCharFormat;
class QvxCompositionSpan;
class QvxFormattedLines;
class QvxImageSubstitutions;
class QvxParaFormat;
class QvxParagraph;
class QvxResolvedFont;
class QvxTextImage;
class QvxTextViewListener;
class QvxTypeface;

// What a text view tells the formatter of one layout pass.
struct QvxFormatterSettings
{
    enum : uint32_t
    {
        kAutoSize = 0x01,
        kWordWrap = 0x08,
        kPassword = 0x10,
    };
    uint32_t options = 0;       // the view's option bits
    float textWidth = 0.0f;     // width of the text rectangle, twips
    uint16_t fontScale = 20;    // twips per pixel; applied only when fontScaleActive
    bool fontScaleActive = false;
    bool textFit = false;       // the view scales its text to fit
    bool autoSizeNone = true;   // lines may use the packed form
    QvxRunFontSource fonts;
    const QvxImageSubstitutions* substitutions = nullptr; // may be null
    // The IME composition shown in the text, or null: its characters are laid out where it
    // sits, in the format of the character there, and positions behind it move by its
    // length.
    const QvxCompositionSpan* composition = nullptr;
};

// The position in the text as laid out (the IME composition's characters inserted) of a
// document position: positions behind the composition move by its length.
uint32_t Qvx_ComposedPosition(const QvxCompositionSpan* composition, uint32_t position);

// Lays paragraphs out into lines of a line buffer: fonts per run, glyph entries with
// rounded advances, kerning, letter spacing, tab stops, bullets and inline images, word
// wrap at the text width (breaking inside a word when a line holds no break opportunity)
// and each line's metrics and position from the paragraph format. One formatter serves
// one layout pass; its fonts are held until it dies.
//
// Positions are twips within the line; a line's x is where its first entry starts (a
// bullet's line starts 300 twips left of its text).
//
// Its working memory (the entries of a line, which may hold a whole paragraph) is taken
// in the heap the formatter lives in: a view makes it in its own, its movie's.
class QvxParagraphFormatter : public VHeapObject
{
public:
    QvxParagraphFormatter(const QvxFormatterSettings& settings, QvxFormattedLines* lines);
    ~QvxParagraphFormatter() override;
    QvxParagraphFormatter(const QvxParagraphFormatter&) = delete;
    QvxParagraphFormatter& operator=(const QvxParagraphFormatter&) = delete;

    // Lays out `paragraph` (whose first character is at document position
    // paragraph.Start()) as new lines inserted at `lineIndex`, the first at `startY`.
    // Answers the number of lines made; false-like 0 only when the buffer failed.
    uint32_t FormatParagraph(const QvxParagraph& paragraph, uint32_t lineIndex, int32_t startY);

    // y below the last line made (its leading included).
    int32_t NextY() const { return m_y; }
    // The largest left offset + first-line indent + pen of the lines made in this pass.
    float MaximumWidth() const { return m_maximumWidth; }
    // Bottom of the last line made, without its leading, relative to the last start y.
    int32_t TextHeight() const { return m_textHeight; }
    // Right- or centre-aligned lines were made while the view sizes itself.
    bool NeedsRealign() const { return m_realign; }
    uint32_t ParagraphsFormatted() const { return m_paragraphsFormatted; }
    QvxRunFontCache& FontCache() { return m_fonts; }

private:
    struct RefSlot
    {
        QvxLayoutRef ref;
        uint8_t kind; // 0 colour, 1 font, 2 image
    };
    struct LineState
    {
        uint32_t entries = 0;       // entries made in the line
        uint32_t refs = 0;
        int32_t lastEntry = -1;     // the entry whose advance is pending
        float lastAdvance = 0.0f;   // its advance before kerning
        bool lastIsImage = false;
        bool lastKerning = false;
        QvxTypeface* lastTypeface = nullptr;
        float lastScale = 0.0f;
        uint32_t previousChar = 0;
        float pen = 0.0f;
        float visibleEnd = 0.0f;
        float ascent = 0.0f;
        float descent = 0.0f;
        float leading = 0.0f;
        uint32_t spaces = 0;
        uint32_t trailingSpaces = 0;
        uint32_t characters = 0;
        uint32_t position = 0;      // next character of the paragraph
        uint32_t tabIndex = 0;
        bool endsParagraph = false;
        QvxResolvedFont* currentFont = nullptr;
        uint32_t currentColor = 0;
        bool haveColor = false;
    };

    // What the layout of one paragraph reads at every character.
    struct ParagraphPass
    {
        explicit ParagraphPass(const QvxParagraph& p) : paragraph(p) {}
        const QvxParagraph& paragraph;
        const char16_t* text = nullptr;                 // the composition inserted
        uint32_t length = 0;
        uint32_t compositionAt = 0;                     // where the composition's characters start
        uint32_t compositionLength = 0;                 // 0: no composition in this paragraph
        bool wrap = false;
        bool password = false;
        float fontScale = 1.0f;
        QvxTextViewListener* breakHandler = nullptr;    // the host choosing line breaks, or null
        const int32_t* tabs = nullptr;
        uint32_t tabCount = 0;
        const QvxCharFormat* previousFormat = nullptr;  // the run whose font is resolved
        QvxResolvedFont* font = nullptr;
    };
    // One character (or the characters a substitution covers) as measured.
    struct Character
    {
        uint32_t c = 0;                                 // '*' in a password
        QvxCharFormat* format = nullptr;
        bool paragraphEnd = false;
        uint32_t covered = 1;                           // characters the entry stands for
        QvxTextImage* image = nullptr;
        bool white = false;
        bool spaceLike = false;
        float advance = 0.0f;
        int32_t glyph = -1;                             // none
        float size = 0.0f;
        float scale = 0.0f;
        QvxResolvedFont* font = nullptr;
        QvxTypeface* typeface = nullptr;
    };

    // The steps of FormatParagraph.
    bool BeginParagraph(uint32_t lineIndex, int32_t startY, ParagraphPass* p);
    bool InsertComposition(ParagraphPass* p);
    void PlaceBullet(const ParagraphPass& p);
    bool TakeMarginsAndTabs(ParagraphPass* p);
    // False ends the paragraph early (no format, or the buffer failed).
    bool LayOutNextCharacter(ParagraphPass& p);
    uint32_t FinishParagraph(const ParagraphPass& p);
    // The steps of one character.
    static QvxCharFormat* CharFormatAt(const ParagraphPass& p, uint32_t pos);
    static bool ReadCharacter(const ParagraphPass& p, uint32_t pos, Character* ch);
    // False: no font to show the character with.
    bool MeasureCharacter(ParagraphPass& p, uint32_t pos, Character* ch);
    // True when the host chose another break and the line is laid out again.
    bool AskHostForBreak(const ParagraphPass& p, float pen);
    bool WrapLine(const ParagraphPass& p);
    bool AppendEntry(const ParagraphPass& p, uint32_t pos, const Character& ch, float pen, float visibleWidth);
    void FillImageEntry(QvxLayoutGlyph& e, const Character& ch, float pen);
    void FillGlyphEntry(QvxLayoutGlyph& e, uint32_t pos, const Character& ch, float pen, float visibleWidth);
    void AddFormatChanges(QvxLayoutGlyph& e, const Character& ch);
    void MarkSpace(QvxLayoutGlyph& e, const Character& ch);
    float TabAdvance(const ParagraphPass& p, float pen, float size, float advance);

    void StartLine(uint32_t position);
    bool FinishLine(const QvxParagraph& paragraph);
    void SetPendingAdvance(int32_t advance);
    void TakeFontMetrics(QvxTypeface* typeface, float scale);
    bool AddRef(uint8_t kind, QvxLayoutRef ref);
    // Ends the line with a hyphen the host asked for, covering no character.
    void AddHyphen();

    QvxFormatterSettings m_settings;
    QvxFormattedLines* m_lines;
    QvxRunFontCache m_fonts;
    const QvxParaFormat* m_paraFormat = nullptr;
    template <class T>
    using Scratch = VArray<T, VElementTraits<T>, VOwnerStorage<>>;

    Scratch<QvxLayoutGlyph> m_entries;
    Scratch<RefSlot> m_refs;
    LineState m_state;
    LineState m_breakState;
    bool m_haveBreak = false;
    LineState m_lineStartState;
    Scratch<float> m_charX;         // x of each character of the line, for the host's breaker
    Scratch<char16_t> m_composed;   // a paragraph's text with the composition inserted
    uint32_t m_handlerState = 1;    // 1 normal, 2 breaking where the host chose
    uint32_t m_chosenBreak = 0;
    bool m_hyphen = false;
    float m_leftOffset = 0.0f;
    float m_firstIndent = 0.0f;
    float m_rightMargin = 0.0f;
    uint32_t m_lineIndex = 0;
    uint32_t m_linesMade = 0;
    uint32_t m_paragraphStart = 0;
    int32_t m_lineTextPos = 0;
    int32_t m_y = 0;
    int32_t m_startY = 0;
    float m_maximumWidth = 0.0f;
    int32_t m_textHeight = 0;
    bool m_realign = false;
    bool m_failed = false;
    uint32_t m_paragraphsFormatted = 0;
};
