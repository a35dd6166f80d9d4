/*
 * Drives a QvxTextDocument through seeded random edits and replays each edit on plain strings and
 * vectors, so a difference shows at the first step that causes it. The test body draws the
 * arguments, calls the document, then calls the Model function that states the same rule in
 * simpler form, and Agree compares the results. Expected formats are handles interned in m_pool,
 * while a document may use m_pool or m_otherPool, so formats are compared by value. One generator
 * feeds both the edits and the comparisons, so the seed fixes the whole run.
 */
#include "text/document/QvxTextDocument.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/TextDocumentChecker.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/document/QvxParagraph.h"

// Random editing sequences applied both to a document and to a plain model of it (a
// UTF-16 string with one format per character, the terminator's included, and one format
// per paragraph); after every step the two must agree and the document's invariants hold.
namespace
{
// Counted handle for the formats, which carry their own reference count: a copy adds a reference
// and the destructor gives one back. A raw pointer gets in only through Adopt, so the call site
// has to state that it owns the reference. A null handle means that no format has been chosen yet,
// which Merge and Agree both use.
template <class T>
class Ref
{
public:
    Ref() = default;
    // Takes over the reference that `p` comes with.
    static Ref Adopt(T* p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    Ref(const Ref& o) : m_p(o.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref& operator=(const Ref& o)
    {
        // The new object gains its reference before the old one loses its own, which happens when
        // `copy` dies at the end of the function. Assigning a handle to itself therefore leaves
        // the count as it was.
        Ref copy(o);
        std::swap(m_p, copy.m_p);
        return *this;
    }
    ~Ref()
    {
        if (m_p)
            m_p->Release();
    }
    T* get() const { return m_p; }
    T& operator*() const { return *m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
using CharRef = Ref<QvxCharFormat>;
using ParaRef = Ref<QvxParaFormat>;

// While `exists` is true, `formats` has one entry more than `text` has units, and `paragraphs` one
// more than `text` has paragraph ends. For "ab\n" that is four formats and two paragraphs. Each
// Model function below has to restore both counts before it returns.
struct Model
{
    // False while there is no paragraph at all, hence no terminator either. Removing all the text
    // does not lead back here: one paragraph and the terminator's format remain. Setting an empty
    // text does.
    bool exists = false;
    std::u16string text;          // without the terminator
    std::vector<CharRef> formats; // one per unit of text, then the terminator's
    std::vector<ParaRef> paragraphs;
};

class QvxTextDocumentModelTest : public KernelTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_otherPool = new QvxFormatPool(VMemory::GlobalHeap, false);
        m_end = GetParam() ? u'\r' : u'\n';

        // The first three formats start from the defaults and are complete. The last two hold one
        // attribute each, so applying them has to combine with what the text already has instead
        // of replacing it.
        QvxCharFormat full(VMemory::GlobalHeap);
        full.InitDefaults();
        m_charFormats.push_back(Intern(full));
        QvxCharFormat boldBig(full);
        boldBig.SetBold(true);
        boldBig.SetFontSize(20.0f);
        m_charFormats.push_back(Intern(boldBig));
        QvxCharFormat link(full);
        link.SetColor(0xFFFF0000);
        link.SetUrl("http://example.com/a");
        m_charFormats.push_back(Intern(link));
        QvxCharFormat onlyBold(VMemory::GlobalHeap);
        onlyBold.SetBold(true);
        m_charFormats.push_back(Intern(onlyBold));
        QvxCharFormat onlySize(VMemory::GlobalHeap);
        onlySize.SetFontSize(30.0f);
        m_charFormats.push_back(Intern(onlySize));

        // Again one complete format and two partial ones, which set different attributes, so that
        // merging one over the other gives a result that equals neither.
        QvxParaFormat left;
        left.InitDefaults();
        m_paraFormats.push_back(InternPara(left));
        QvxParaFormat centred;
        centred.SetAlignment(QvxParaFormat::kCenter);
        centred.SetIndent(5);
        m_paraFormats.push_back(InternPara(centred));
        QvxParaFormat margin;
        margin.SetLeftMargin(10);
        m_paraFormats.push_back(InternPara(margin));
    }
    void TearDown() override
    {
        // The handles refer to formats interned in m_pool, so they are dropped before the pools,
        // and the pools before the base fixture is torn down.
        m_charFormats.clear();
        m_paraFormats.clear();
        m_pool->Release();
        m_otherPool->Release();
        KernelTest::TearDown();
    }

    CharRef Intern(const QvxCharFormat& f) { return CharRef::Adopt(m_pool->GetCharFormat(f)); }
    ParaRef InternPara(const QvxParaFormat& f) { return ParaRef::Adopt(m_pool->GetParaFormat(f)); }
    // The format's own Merge returns a new reference, which is released here once the pool has
    // supplied the interned equal. With a null `a` there is nothing to combine, and the result is
    // `f` alone.
    CharRef Merge(const CharRef& a, const QvxCharFormat& f)
    {
        if (!a)
            return Intern(f);
        QvxCharFormat* merged = a->Merge(f);
        CharRef r = Intern(*merged);
        merged->Release();
        return r;
    }
    ParaRef MergePara(const ParaRef& a, const QvxParaFormat& f)
    {
        if (!a)
            return InternPara(f);
        QvxParaFormat* merged = a->Merge(f);
        ParaRef r = InternPara(*merged);
        merged->Release();
        return r;
    }

    // --- Model helpers -------------------------------------------------------------
    bool LastParagraphEmpty(const Model& m) const { return m.text.empty() || m.text.back() == m_end; }
    // Positions at which paragraphs begin: 0 and the place after each paragraph end. With m_end as
    // line feed, "ab\n" gives {0, 3}, where 3 equals the text length because the last paragraph is
    // empty. A model that does not exist has no starts.
    std::vector<uint32_t> Starts(const Model& m) const
    {
        std::vector<uint32_t> starts;
        if (!m.exists)
            return starts;
        starts.push_back(0);
        for (uint32_t i = 0; i < m.text.size(); ++i)
            if (m.text[i] == m_end)
                starts.push_back(i + 1);
        return starts;
    }
    // Counts the paragraph ends before the position, so an end belongs to the paragraph it closes:
    // in "ab\ncd" position 2 is in paragraph 0 and position 3 in paragraph 1. A position past the
    // text gives the last paragraph.
    uint32_t ParagraphAt(const Model& m, uint32_t position) const
    {
        uint32_t k = 0;
        for (uint32_t i = 0; i < position && i < m.text.size(); ++i)
            if (m.text[i] == m_end)
                ++k;
        return k;
    }
    // Text enters a document only up to its first NUL, even when the count passed with it is
    // larger; "a\0b" enters as "a", and a leading NUL makes the whole call a no-op.
    static std::u16string Entering(const std::u16string& text)
    {
        const size_t nul = text.find(u'\0');
        return nul == std::u16string::npos ? text : text.substr(0, nul);
    }

    // Appends line by line. `separate` makes CR LF two paragraph ends instead of one. `emptyTakes`
    // tells whether an empty last paragraph merges `pf` into its own format: wide appends do this,
    // byte appends do not. Other than that, `pf` goes to the paragraphs that the text opens.
    void ModelAppend(Model& m, const std::u16string& input, bool separate, CharRef cf, ParaRef pf, bool emptyTakes)
    {
        const std::u16string u = Entering(input);
        if (u.empty())
            return;
        if (!m.exists)
        {
            m.exists = true;
            m.paragraphs = {pf};
            m.formats.clear();
        }
        else
        {
            // The terminator's format goes first, as the new text starts at its position. After
            // this, formats.back() belongs to the last real character, which the merge in the loop
            // needs; a fresh terminator format is pushed at the end.
            m.formats.pop_back();
            if (emptyTakes && LastParagraphEmpty(m))
                m.paragraphs.back() = MergePara(m.paragraphs.back(), *pf);
        }
        bool afterCr = false;
        size_t i = 0;
        while (i < u.size())
        {
            // Second half of a CR LF already counted as one end. "a\r\nb" becomes "a", end, "b"
            // here, whereas with `separate` the line feed would close an empty paragraph of its
            // own.
            if (!separate && afterCr && u[i] == u'\n')
            {
                afterCr = false;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < u.size() && u[j] != u'\r' && u[j] != u'\n')
                ++j;
            const bool hasEnd = j < u.size();
            // Text that continues a paragraph takes the last character's format with `cf` merged
            // in; text that begins a paragraph takes `cf` unchanged. This is decided anew for each
            // line, so only the first line of an append can be merged.
            const CharRef f = LastParagraphEmpty(m) ? cf : Merge(m.formats.back(), *cf);
            for (size_t x = i; x < j; ++x)
            {
                m.text.push_back(u[x]);
                m.formats.push_back(f);
            }
            if (hasEnd)
            {
                m.text.push_back(m_end);
                m.formats.push_back(f);
                m.paragraphs.push_back(pf);
            }
            afterCr = hasEnd && u[j] == u'\r';
            i = j + (hasEnd ? 1 : 0);
        }
        // After a paragraph end the terminator stands alone and takes `cf`; otherwise it shares
        // the format of the character before it.
        m.formats.push_back(LastParagraphEmpty(m) ? cf : m.formats.back());
    }

    // Unlike an append, inserted text gets `cf` as it stands, without merging in the format of its
    // neighbours. An existing terminator keeps its format, because all insertions go in front of
    // it.
    void ModelInsert(Model& m, const std::u16string& input, uint32_t position, bool separate, CharRef cf, ParaRef pf,
                     CharRef defaultChar)
    {
        const std::u16string u = Entering(input);
        if (u.empty())
            return;
        const bool created = !m.exists;
        if (created)
        {
            m.exists = true;
            m.paragraphs = {pf};
            m.formats.clear();
        }
        uint32_t pos = position > m.text.size() ? uint32_t(m.text.size()) : position;
        uint32_t k = ParagraphAt(m, pos);
        // `pf` reaches an existing paragraph only when the insertion goes into an empty last
        // paragraph. Anywhere else the paragraph that receives the text keeps its format and `pf`
        // has no effect.
        if (k + 1 == m.paragraphs.size() && Starts(m)[k] == m.text.size())
            m.paragraphs[k] = MergePara(m.paragraphs[k], *pf);
        bool afterCr = false;
        size_t i = 0;
        while (i < u.size())
        {
            if (!separate && afterCr && u[i] == u'\n')
            {
                afterCr = false;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < u.size() && u[j] != u'\r' && u[j] != u'\n')
                ++j;
            const bool hasEnd = j < u.size();
            std::u16string line = u.substr(i, j - i);
            if (hasEnd)
                line.push_back(m_end);
            // `pos` moves past each line, so the next line lands behind it and pushes the old tail
            // along. Inserting "x\ny" at 2 in "abcd" gives "abx\n" and then "ycd".
            m.text.insert(pos, line);
            m.formats.insert(m.formats.begin() + pos, line.size(), cf);
            pos += uint32_t(line.size());
            if (hasEnd)
            {
                // A paragraph end splits paragraph k, and both halves have the same format. Moving
                // k to the second half lets the next end split that one.
                m.paragraphs.insert(m.paragraphs.begin() + k + 1, m.paragraphs[k]);
                ++k;
            }
            afterCr = hasEnd && u[j] == u'\r';
            i = j + (hasEnd ? 1 : 0);
        }
        // Only a document that this call created lacks a terminator format. When the text ends
        // with a paragraph end it is the document's default here, not `cf` as in ModelAppend.
        if (created)
            m.formats.push_back(LastParagraphEmpty(m) ? defaultChar : m.formats.back());
    }

    // A count of -1 removes everything to the end and larger counts are cut to what is left; other
    // negative counts, and positions at or past the end, change nothing. The terminator is never
    // removed.
    void ModelRemove(Model& m, uint32_t position, ptrdiff_t count)
    {
        const uint32_t len = uint32_t(m.text.size());
        if (!m.exists || position >= len || (count < 0 && count != -1))
            return;
        const uint32_t c = (count == -1 || uint64_t(count) > len - position) ? len - position : uint32_t(count);
        const uint32_t k = ParagraphAt(m, position);
        uint32_t ends = 0;
        for (uint32_t i = position; i < position + c; ++i)
            ends += m.text[i] == m_end;
        // Each removed end joins the following paragraph to paragraph k, whose format survives.
        // Removing 6 units at 1 from "ab\ncd\nef" takes two ends, so the formats of paragraphs 1
        // and 2 go and "af" keeps that of paragraph 0.
        m.paragraphs.erase(m.paragraphs.begin() + k + 1, m.paragraphs.begin() + k + 1 + ends);
        m.text.erase(position, c);
        m.formats.erase(m.formats.begin() + position, m.formats.begin() + position + c);
    }

    // Inserts the first `count` units of `source`, or all of them for -1 or a count that is too
    // large. Characters bring their own formats along; the source's terminator format is not taken
    // over.
    void ModelInsertDocument(Model& m, const Model& source, uint32_t position, ptrdiff_t count, CharRef defaultChar,
                             ParaRef defaultPara)
    {
        const uint32_t srcLen = uint32_t(source.text.size());
        const uint32_t n = (count == -1 || uint64_t(count) > srcLen) ? srcLen : uint32_t(count);
        if (n == 0)
            return;
        const bool created = !m.exists;
        if (created)
        {
            m.exists = true;
            m.paragraphs = {defaultPara};
            m.formats.clear();
        }
        const uint32_t pos = position > m.text.size() ? uint32_t(m.text.size()) : position;
        const uint32_t k = ParagraphAt(m, pos);
        const uint32_t offset = pos - Starts(m)[k];
        uint32_t ends = 0;
        for (uint32_t i = 0; i < n; ++i)
            ends += source.text[i] == m_end;
        // Kept in a handle of its own, because the next statement may replace the entry while the
        // paragraph holding the tail still needs the original format.
        const ParaRef target = m.paragraphs[k];
        // The receiving paragraph takes on the first source format only if the insertion is at its
        // very start; in the middle it stays as it was.
        if (offset == 0)
            m.paragraphs[k] = MergePara(target, *source.paragraphs[0]);
        if (ends > 0)
        {
            // Source paragraphs lying wholly between two inserted ends keep their formats, and the
            // one that joins the old tail merges its format into the target's. For "x\ny\nz"
            // inserted whole, `ends` is 2: source format 1 is added as is, then the target merged
            // with source format 2.
            std::vector<ParaRef> added(source.paragraphs.begin() + 1, source.paragraphs.begin() + ends);
            added.push_back(MergePara(target, *source.paragraphs[ends]));
            m.paragraphs.insert(m.paragraphs.begin() + k + 1, added.begin(), added.end());
        }
        m.text.insert(pos, source.text.substr(0, n));
        m.formats.insert(m.formats.begin() + pos, source.formats.begin(), source.formats.begin() + n);
        if (created)
            m.formats.push_back(LastParagraphEmpty(m) ? defaultChar : m.formats.back());
    }

    // Builds a new model from [start, end), where a negative or too large end means the end of the
    // text. An empty or reversed range gives a model that does not exist, not one with an empty
    // paragraph.
    Model ModelCopyRange(const Model& m, uint32_t start, ptrdiff_t end, CharRef targetDefault)
    {
        Model out;
        const uint32_t len = uint32_t(m.text.size());
        const uint32_t s = start < len ? start : len;
        const uint32_t e = (end < 0 || uint64_t(end) > len) ? len : uint32_t(end);
        if (!m.exists || e <= s)
            return out;
        out.exists = true;
        out.text = m.text.substr(s, e - s);
        out.formats.assign(m.formats.begin() + s, m.formats.begin() + e);
        const std::vector<uint32_t> starts = Starts(m);
        // Begins with the paragraph that contains `s`, even if it started earlier, so a copy from
        // the middle of a paragraph still carries its format.
        for (uint32_t j = ParagraphAt(m, s); j < starts.size() && starts[j] < e; ++j)
            out.paragraphs.push_back(m.paragraphs[j]);
        // A copy that ends with a paragraph end needs an empty last paragraph, which repeats the
        // format before it. Range [1, 3) of "ab\ncd" is "b\n": the loop adds one format, since the
        // second paragraph starts at 3, and this adds the other.
        if (out.text.back() == m_end)
            out.paragraphs.push_back(out.paragraphs.back());
        out.formats.push_back(LastParagraphEmpty(out) ? targetDefault : out.formats.back());
        return out;
    }

    void ModelSetCharFormat(Model& m, const QvxCharFormat& f, uint32_t start, ptrdiff_t end)
    {
        const uint32_t len = uint32_t(m.text.size());
        const uint32_t e = (end < 0 || uint64_t(end) > len) ? len : uint32_t(end);
        if (!m.exists || start >= e)
            return;
        for (uint32_t i = start; i < e; ++i)
            m.formats[i] = Merge(m.formats[i], f);
        // The terminator follows only when a non-empty range reaches the end of the text. A range
        // that starts at the end has already returned, so a lone terminator cannot be formatted.
        if (e == len)
            m.formats[len] = Merge(m.formats[len], f);
    }

    // A paragraph is formatted when its start is in the range, and here the end is inclusive. For
    // [1, 3] over "ab\ncd" paragraph 0 is left alone, as it starts before 1, while paragraph 1,
    // starting at 3, is changed.
    void ModelSetParaFormat(Model& m, const QvxParaFormat& f, uint32_t start, ptrdiff_t end)
    {
        if (!m.exists)
            return;
        const uint32_t len = uint32_t(m.text.size());
        const uint32_t e = (end < 0 || uint64_t(end) > len) ? len : uint32_t(end);
        const uint32_t s = start < len ? start : len;
        const std::vector<uint32_t> starts = Starts(m);
        const uint32_t k = ParagraphAt(m, s);
        if (starts[k] == s)
            m.paragraphs[k] = MergePara(m.paragraphs[k], f);
        for (uint32_t j = k + 1; j < starts.size() && starts[j] <= e; ++j)
            m.paragraphs[j] = MergePara(m.paragraphs[j], f);
    }

    // --- Comparison ----------------------------------------------------------------
    ::testing::AssertionResult Agree(QvxTextDocument& doc, const Model& m, std::mt19937& rng)
    {
        // The checker's invariants and the counts come first, because the loops below index the
        // document and the model side by side.
        const std::string broken = CheckTextDocument(doc);
        if (!broken.empty())
            return ::testing::AssertionFailure() << "invariant: " << broken;
        if (doc.GetLength() != m.text.size())
            return ::testing::AssertionFailure() << "length " << doc.GetLength() << " != " << m.text.size();
        if (doc.ParagraphCount() != m.paragraphs.size())
            return ::testing::AssertionFailure() << "paragraphs " << doc.ParagraphCount() << " != " << m.paragraphs.size();
        const std::vector<uint32_t> starts = Starts(m);
        for (uint32_t k = 0; k < doc.ParagraphCount(); ++k)
        {
            const QvxParagraph& p = *doc.ParagraphAt(k);
            const uint32_t end = k + 1 < starts.size() ? starts[k + 1] : uint32_t(m.text.size());
            if (std::u16string(p.Text(), p.LengthWithoutTerminator()) != m.text.substr(starts[k], end - starts[k]))
                return ::testing::AssertionFailure() << "text of paragraph " << k;
        }
        uint32_t paragraph = 0;
        // Goes up to and including the text length, so the terminator's formats are compared as
        // well.
        for (uint32_t pos = 0; pos <= m.text.size() && m.exists; ++pos)
        {
            if (pos > 0 && m.text[pos - 1] == m_end)
                ++paragraph;
            QvxCharFormat* cf;
            QvxParaFormat* pf;
            // These pointers are borrowed and must not be released, unlike those from
            // GetCommonFormats below, which Adopt takes over.
            if (!doc.GetFormatsAt(pos, &cf, &pf))
                return ::testing::AssertionFailure() << "no paragraph at " << pos;
            if (!(*cf == *m.formats[pos]))
                return ::testing::AssertionFailure() << "character format at " << pos;
            if (!(*pf == *m.paragraphs[paragraph]))
                return ::testing::AssertionFailure() << "paragraph format at " << pos;
        }
        // Each trial draws from the generator that also drives the edits, so changing the number
        // of trials changes all later steps of a seed.
        for (int trial = 0; trial < 3 && m.exists; ++trial)
        {
            const uint32_t len = uint32_t(m.text.size());
            uint32_t s = uint32_t(rng() % (len + 1));
            uint32_t e = uint32_t(rng() % (len + 1));
            if (e < s)
                std::swap(s, e);
            QvxCharFormat* cf;
            QvxParaFormat* pf;
            if (!doc.GetCommonFormats(s, e, &cf, &pf))
                return ::testing::AssertionFailure() << "common formats failed";
            const CharRef gotChar = CharRef::Adopt(cf);
            const ParaRef gotPara = ParaRef::Adopt(pf);
            CharRef wantChar;
            for (uint32_t i = s; i < e; ++i)
            {
                // The first character supplies the starting format and the others narrow it down
                // through Common. In an empty range the handle stays null, which is compared as a
                // format without attributes.
                if (!wantChar)
                {
                    wantChar = m.formats[i];
                    continue;
                }
                QvxCharFormat* c = wantChar->Common(*m.formats[i]);
                wantChar = Intern(*c);
                c->Release();
            }
            ParaRef wantPara;
            for (uint32_t k = 0; k < starts.size() && s < e; ++k)
            {
                // Only paragraphs that start inside [s, e) count; the one that `s` falls into the
                // middle of does not. For [1, 4) over "ab\ncd" that leaves the paragraph starting
                // at 3.
                if (starts[k] < s || starts[k] >= e)
                    continue;
                if (!wantPara)
                {
                    wantPara = m.paragraphs[k];
                    continue;
                }
                QvxParaFormat* c = wantPara->Common(*m.paragraphs[k]);
                wantPara = InternPara(*c);
                c->Release();
            }
            const QvxCharFormat nothingChar(VMemory::GlobalHeap);
            const QvxParaFormat nothingPara;
            if (!(*gotChar == (wantChar ? *wantChar : nothingChar)))
                return ::testing::AssertionFailure() << "common character format over [" << s << ", " << e << ")";
            if (!(*gotPara == (wantPara ? *wantPara : nothingPara)))
                return ::testing::AssertionFailure() << "common paragraph format over [" << s << ", " << e << ")";
        }
        return ::testing::AssertionSuccess();
    }

    // --- Random input --------------------------------------------------------------
    std::u16string RandomText(std::mt19937& rng)
    {
        // Both line ends are included so that CR LF pairs come up often, and the last two units
        // need two and three bytes in UTF-8. There are no surrogates, which lets Utf8 encode each
        // unit on its own.
        static const char16_t kAlphabet[] = {u'a', u'b', u'c', u'\r', u'\n', u' ', 0x00E9, 0x4E2D};
        std::u16string s;
        const int n = int(rng() % 9);
        // About one unit in forty is a NUL, to exercise the cut made by Entering. The length runs
        // from 0 to 8, so empty input occurs too.
        for (int i = 0; i < n; ++i)
            s.push_back(rng() % 40 == 0 ? u'\0' : kAlphabet[rng() % 8]);
        return s;
    }
    // Encodes unit by unit: 0x00E9 becomes C3 A9 and 0x4E2D becomes E4 B8 AD. A NUL stays as one
    // zero byte inside the string, so callers pass the byte count explicitly.
    static std::string Utf8(const std::u16string& s)
    {
        std::string out;
        for (char16_t c : s)
        {
            if (c < 0x80)
                out.push_back(char(c));
            else if (c < 0x800)
            {
                out.push_back(char(0xC0 | (c >> 6)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
            else
            {
                out.push_back(char(0xE0 | (c >> 12)));
                out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(char(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }
    const QvxCharFormat* PickChar(std::mt19937& rng)
    {
        // The extra value stands for a null argument, for which OrDefault puts the document's
        // default format into the model. The pointer returned is borrowed from the fixture's list.
        const uint32_t i = rng() % (m_charFormats.size() + 1);
        return i == m_charFormats.size() ? nullptr : m_charFormats[i].get();
    }
    const QvxParaFormat* PickPara(std::mt19937& rng)
    {
        const uint32_t i = rng() % (m_paraFormats.size() + 1);
        return i == m_paraFormats.size() ? nullptr : m_paraFormats[i].get();
    }
    CharRef OrDefault(const QvxCharFormat* f, QvxTextDocument& doc) { return f ? Intern(*f) : Intern(*doc.GetDefaultCharFormat()); }
    ParaRef OrDefault(const QvxParaFormat* f, QvxTextDocument& doc) { return f ? InternPara(*f) : InternPara(*doc.GetDefaultParaFormat()); }
    CharRef DefaultChar(QvxTextDocument& doc) { return Intern(*doc.GetDefaultCharFormat()); }
    ParaRef DefaultPara(QvxTextDocument& doc) { return InternPara(*doc.GetDefaultParaFormat()); }

    QvxTextDocument* NewDocument(QvxFormatPool* pool)
    {
        auto* doc = new QvxTextDocument(pool);
        // Has to match the choice of m_end in SetUp, and is set before the document receives any
        // text.
        doc->SetCrParagraphs(GetParam());
        return doc;
    }

    QvxFormatPool* m_pool = nullptr;
    // Sources and copy targets are put on this pool at random, so their formats must cross into a
    // document that uses the other pool.
    QvxFormatPool* m_otherPool = nullptr;
    char16_t m_end = u'\n';
    std::vector<CharRef> m_charFormats;
    std::vector<ParaRef> m_paraFormats;
};

TEST_P(QvxTextDocumentModelTest, RandomEditsAgreeWithAPlainModel)
{
    for (uint32_t seed = 1; seed <= 8; ++seed)
    {
        std::mt19937 rng(seed);
        QvxTextDocument* doc = NewDocument(m_pool);
        Model model;
        for (int step = 0; step < 200; ++step)
        {
            const uint32_t len = doc->GetLength();
            // Reaches one past the text length, so positions that need clamping or rejecting come
            // up as well.
            const uint32_t pos = uint32_t(rng() % (len + 2));
            const uint32_t op = rng() % 11;
            const std::u16string text = RandomText(rng);
            const bool separate = rng() % 2 == 0;
            const QvxCharFormat* cf = PickChar(rng);
            const QvxParaFormat* pf = PickPara(rng);
            std::string what;
            // Three quarters of the zeros fall through to AppendText, so SetText stays rare and
            // documents have time to grow between resets.
            if (op == 0 && rng() % 4 == 0)
            {
                what = "SetText";
                const std::string bytes = Utf8(text);
                doc->SetText(bytes.data(), ptrdiff_t(bytes.size()));
                model = Model();
                // SetText behaves like an append with separate line ends and default formats to an
                // empty document; empty input leaves the model without paragraphs.
                ModelAppend(model, text, true, DefaultChar(*doc), DefaultPara(*doc), false);
            }
            else if (op <= 1)
            {
                what = "AppendText";
                const std::string bytes = Utf8(text);
                doc->AppendText(bytes.data(), ptrdiff_t(bytes.size()), separate, cf, pf);
                ModelAppend(model, text, separate, OrDefault(cf, *doc), OrDefault(pf, *doc), false);
            }
            else if (op == 2)
            {
                what = "AppendWideText";
                doc->AppendWideText(text.data(), ptrdiff_t(text.size()), separate, cf, pf);
                ModelAppend(model, text, separate, OrDefault(cf, *doc), OrDefault(pf, *doc), true);
            }
            else if (op <= 4)
            {
                what = "InsertText";
                doc->InsertText(text.data(), pos, ptrdiff_t(text.size()), separate, cf, pf);
                ModelInsert(model, text, pos, separate, OrDefault(cf, *doc), OrDefault(pf, *doc),
                            DefaultChar(*doc));
            }
            else if (op <= 6)
            {
                what = "RemoveText";
                const ptrdiff_t count = rng() % 8 == 0 ? -1 : ptrdiff_t(rng() % 6);
                doc->RemoveText(pos, count);
                ModelRemove(model, pos, count);
            }
            else if (op == 7)
            {
                what = "InsertDocument";
                QvxTextDocument* source = NewDocument(rng() % 2 ? m_pool : m_otherPool);
                Model sourceModel;
                for (int k = int(rng() % 3) + 1; k > 0; --k)
                {
                    const std::u16string piece = RandomText(rng);
                    const QvxCharFormat* pcf = PickChar(rng);
                    const QvxParaFormat* ppf = PickPara(rng);
                    source->AppendWideText(piece.data(), ptrdiff_t(piece.size()), false, pcf, ppf);
                    ModelAppend(sourceModel, piece, false, OrDefault(pcf, *source), OrDefault(ppf, *source), true);
                }
                // The source is checked before use, so a fault in building it is not reported as
                // one of InsertDocument.
                ASSERT_TRUE(Agree(*source, sourceModel, rng)) << "source of InsertDocument, seed " << seed;
                const ptrdiff_t count = rng() % 3 == 0 ? -1 : ptrdiff_t(rng() % 10);
                doc->InsertDocument(*source, pos, count);
                ModelInsertDocument(model, sourceModel, pos, count, DefaultChar(*doc), DefaultPara(*doc));
                source->Release();
            }
            else if (op == 8)
            {
                what = "CopyRangeInto";
                QvxTextDocument* target = NewDocument(rng() % 2 ? m_pool : m_otherPool);
                // Gives the target old content, which the copy has to replace even when the range
                // is empty.
                target->AppendWideText(u"old", 3, false, nullptr, nullptr);
                const uint32_t a = uint32_t(rng() % (len + 1));
                // Can lie before `a` or past the end, which covers reversed ranges and clamping.
                const ptrdiff_t b = rng() % 4 == 0 ? -1 : ptrdiff_t(rng() % (len + 2));
                ASSERT_TRUE(doc->CopyRangeInto(*target, a, b));
                const Model copied = ModelCopyRange(model, a, b, DefaultChar(*target));
                ASSERT_TRUE(Agree(*target, copied, rng)) << "CopyRangeInto [" << a << ", " << b << "), seed " << seed
                                                         << " step " << step;
                // Put the copy back somewhere, which moves formats between pools.
                doc->InsertDocument(*target, pos, -1);
                ModelInsertDocument(model, copied, pos, -1, DefaultChar(*doc), DefaultPara(*doc));
                target->Release();
            }
            else if (op == 9)
            {
                what = "SetCharFormat";
                const QvxCharFormat& f = *m_charFormats[rng() % m_charFormats.size()];
                const ptrdiff_t end = rng() % 4 == 0 ? -1 : ptrdiff_t(rng() % (len + 2));
                doc->SetCharFormat(f, pos, end);
                ModelSetCharFormat(model, f, pos, end);
            }
            else
            {
                what = "SetParaFormat";
                const QvxParaFormat& f = *m_paraFormats[rng() % m_paraFormats.size()];
                const ptrdiff_t end = rng() % 4 == 0 ? -1 : ptrdiff_t(rng() % (len + 2));
                doc->SetParaFormat(f, pos, end);
                ModelSetParaFormat(model, f, pos, end);
            }
            // Stops at the first disagreement, as later steps would only repeat it; seed and step
            // in the message are enough to reach it again.
            ASSERT_TRUE(Agree(*doc, model, rng)) << what << " at " << pos << ", seed " << seed << " step " << step;
        }
        doc->Release();
    }
}

INSTANTIATE_TEST_SUITE_P(ParagraphEnds, QvxTextDocumentModelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Cr" : "Lf"; });
} // namespace
