/*
 * Turns a text document, or a single character or paragraph format, into a short string that a
 * test can compare in one step. DescribeDocument() walks the paragraphs, puts each paragraph's
 * format first and then walks its runs, calling the two format functions for the attributes. All
 * three only read their argument and return a new string. The order of the items is fixed by the
 * code, so expected strings must list them in that order.
 */
#pragma once

#include <cstdio>
#include <string>

#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"

// A compact description of a document for tests: paragraphs joined by " | ", each as
// "<paragraph attributes>" followed by its runs "text{attributes}" (the terminator left
// out, LF shown as \n). Character attributes are listed where they differ from the
// default text format (Times New Roman, 12 points, black, styles off): B, I, U, K
// (kerning on), k (kerning not stated), size=, color=, alpha=, ls=, face=, url=, img=.
inline std::string DescribeCharFormat(const QvxCharFormat& f)
{
    std::string out;
    char buffer[32];
    if (f.IsBold())
        out += "B";
    if (f.IsItalic())
        out += "I";
    if (f.IsUnderline())
        out += "U";
    if (!f.Has(QvxCharFormat::kHasKerning))
        out += "k";
    else if (f.IsKerning())
        out += "K";
    // Separates items with one space but puts none at the front. The style letters before it are
    // joined directly, so a bold italic run of 10 points reads "BI size=200".
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
    // Sizes are in twips, 20 to the point, so the 12 points that are left out are 240.
    if (f.Has(QvxCharFormat::kHasSize) && f.GetFontSize() != 240)
        add("size=" + std::to_string(f.GetFontSize()));
    // The top byte is masked off, so black is left out whatever its alpha; alpha has its own item
    // below.
    if (f.Has(QvxCharFormat::kHasColor) && (f.GetColor() & 0xFFFFFF) != 0)
    {
        std::snprintf(buffer, sizeof buffer, "color=%06X", unsigned(f.GetColor() & 0xFFFFFF));
        add(buffer);
    }
    // Printed whenever it is stated, even as FF, and so is a letter spacing of 0.
    if (f.Has(QvxCharFormat::kHasAlpha))
    {
        std::snprintf(buffer, sizeof buffer, "alpha=%02X", unsigned(f.GetAlpha()));
        add(buffer);
    }
    if (f.Has(QvxCharFormat::kHasLetterSpacing))
        add("ls=" + std::to_string(f.GetLetterSpacing()));
    if (f.Has(QvxCharFormat::kHasFontName) && f.GetFontName() != "Times New Roman")
        add(std::string("face=") + f.GetFontName().ToCStr());
    if (f.HasUrl())
        add(std::string("url=") + f.GetUrl().ToCStr());
    if (f.GetImage())
        add(std::string("img=") + f.GetImage()->source.ToCStr());
    return out;
}

inline std::string DescribeParaFormat(const QvxParaFormat& p)
{
    std::string out;
    auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
    // Apart from the bullet, an item is printed when it is stated, even as 0. A missing item
    // therefore means not stated, not zero.
    if (p.Has(QvxParaFormat::kHasAlignment))
        add("a=" + std::to_string(int(p.GetAlignment())));
    if (p.IsBullet())
        add("bullet");
    if (p.Has(QvxParaFormat::kHasIndent))
        add("indent=" + std::to_string(p.GetIndent()));
    if (p.Has(QvxParaFormat::kHasBlockIndent))
        add("block=" + std::to_string(p.GetBlockIndent()));
    if (p.Has(QvxParaFormat::kHasLeftMargin))
        add("left=" + std::to_string(p.GetLeftMargin()));
    if (p.Has(QvxParaFormat::kHasRightMargin))
        add("right=" + std::to_string(p.GetRightMargin()));
    if (p.Has(QvxParaFormat::kHasLeading))
        add("leading=" + std::to_string(p.GetLeading()));
    if (p.Has(QvxParaFormat::kHasTabStops))
    {
        uint32_t count = 0;
        const int32_t* stops = p.GetTabStops(&count);
        std::string list;
        for (uint32_t i = 0; i < count; ++i)
            list += (i ? "," : "") + std::to_string(stops[i]);
        // Stops that are stated but empty still give "tabs=".
        add("tabs=" + list);
    }
    return out;
}

inline std::string DescribeDocument(const QvxTextDocument& document)
{
    std::string out;
    for (uint32_t k = 0; k < document.ParagraphCount(); ++k)
    {
        const QvxParagraph& p = *document.ParagraphAt(k);
        if (k > 0)
            out += " | ";
        out += "<" + (p.GetParaFormat() ? DescribeParaFormat(*p.GetParaFormat()) : std::string("?")) + ">";
        const uint32_t length = p.LengthWithoutTerminator();
        // A run that starts at the terminator has nothing to show and ends the loop, so an empty
        // paragraph gives only its "<...>".
        for (QvxRunSegmentIterator it(p, 0); !it.IsEnd() && it.Start() < length; it.Next())
        {
            // The last run may reach over the terminator: with the text "hi" and a run from 0 to
            // 3, end becomes 2.
            const uint32_t end = it.End() < length ? it.End() : length;
            for (uint32_t i = it.Start(); i < end; ++i)
            {
                const char16_t c = p.Text()[i];
                if (c == 10)
                    out += "\\n";
                else if (c < 0x80)
                    out.push_back(char(c));
                else
                {
                    char buffer[12];
                    std::snprintf(buffer, sizeof buffer, "{%X}", unsigned(c));
                    out += buffer;
                }
            }
            // A missing format shows as "?" and differs from "{}", a format with nothing unusual.
            // Bold "ab" and plain "c", kerning stated off, read "ab{B}c{}".
            out += "{" + (it.Format() ? DescribeCharFormat(*it.Format()) : std::string("?")) + "}";
        }
    }
    return out;
}
