/*
 * Writes the bodies of editable text, static text and text rendering settings tags from plain
 * specs. Optional members drive both the presence flags and the fields that follow, so a flag and
 * its data cannot disagree as long as both test the same member. Field order is fixed by the
 * format and differs from the flag order.
 */
#include "tests/support/swf/SwfTextWriter.h"

#include "tests/support/swf/SwfWriter.h"

std::vector<uint8_t> EditTextBody(const EditTextSpec& spec)
{
    SwfWriter w;
    w.U16(spec.id);
    w.Rect(spec.xMin, spec.xMax, spec.yMin, spec.yMax);
    // Sixteen one-bit flags fill exactly two bytes. The text flag comes first although the text
    // itself is the last field.
    w.Bits(spec.text.has_value(), 1);
    w.Bits(spec.wordWrap, 1);
    w.Bits(spec.multiline, 1);
    w.Bits(spec.password, 1);
    w.Bits(spec.readOnly, 1);
    w.Bits(spec.color.has_value(), 1);
    w.Bits(spec.maxLength.has_value(), 1);
    w.Bits(spec.fontId.has_value(), 1);
    w.Bits(spec.fontClass.has_value(), 1);
    w.Bits(spec.autoSize, 1);
    w.Bits(spec.layout.has_value(), 1);
    w.Bits(spec.noSelect, 1);
    w.Bits(spec.border, 1);
    w.Bits(spec.wasStatic, 1);
    w.Bits(spec.html, 1);
    w.Bits(spec.useOutlines, 1);
    if (spec.fontId)
        w.U16(*spec.fontId);
    if (spec.fontClass)
        w.String(*spec.fontClass);
    // The height belongs to either kind of font reference, so it is written once if at least one
    // is set.
    if (spec.fontId || spec.fontClass)
        w.U16(spec.fontHeight);
    if (spec.color)
        w.Rgba(*spec.color);
    if (spec.maxLength)
        w.U16(*spec.maxLength);
    if (spec.layout)
    {
        w.U8(spec.layout->align);
        w.U16(spec.layout->leftMargin);
        w.U16(spec.layout->rightMargin);
        w.S16(spec.layout->indent);
        w.S16(spec.layout->leading);
    }
    // Has no flag, so it is written even when empty, as a lone terminator.
    w.String(spec.variableName);
    if (spec.text)
        w.String(*spec.text);
    return w.Take();
}

std::vector<uint8_t> StaticTextBody(const StaticTextSpec& spec)
{
    SwfWriter w;
    w.U16(spec.id);
    w.Rect(spec.xMin, spec.xMax, spec.yMin, spec.yMax);
    w.Matrix(false, 0, 0, false, 0, 0, spec.tx, spec.ty);
    // Readers take the glyph field widths from these two bytes, so the loop below has to use the
    // same values.
    w.U8(spec.glyphBits);
    w.U8(spec.advanceBits);
    for (const TextRecordSpec& record : spec.records)
    {
        // The top bit marks a text record and keeps its first byte from looking like the zero that
        // ends the list.
        uint8_t flags = 0x80;
        if (record.fontId)
            flags |= 0x08;
        if (record.color)
            flags |= 0x04;
        if (record.yOffset)
            flags |= 0x02;
        if (record.xOffset)
            flags |= 0x01;
        w.U8(flags);
        if (record.fontId)
            w.U16(*record.fontId);
        if (record.color)
        {
            if (spec.tagCode == 33)
                w.Rgba(*record.color);
            else
                w.Rgb(*record.color >> 8);
        }
        // X goes before Y here, though Y has the higher flag bit.
        if (record.xOffset)
            w.S16(*record.xOffset);
        if (record.yOffset)
            w.S16(*record.yOffset);
        if (record.fontId)
            w.U16(record.textHeight);
        // The count is one byte, so a record can hold at most 255 glyphs.
        w.U8(uint8_t(record.glyphs.size()));
        for (const TextGlyph& glyph : record.glyphs)
        {
            w.Bits(glyph.index, spec.glyphBits);
            w.SBits(glyph.advance, spec.advanceBits);
        }
        // Pads the packed glyphs so the next record's flags start on a byte boundary.
        w.Align();
    }
    w.U8(0);
    return w.Take();
}

std::vector<uint8_t> CsmTextSettingsBody(uint16_t id, uint8_t flagType, uint8_t gridFit, float thickness,
                                         float sharpness)
{
    SwfWriter w;
    w.U16(id);
    w.Bits(flagType, 2);
    w.Bits(gridFit, 3);
    // Pads the 2-bit and 3-bit fields to one byte: type 1 with grid fit 2 gives 0x50.
    w.Bits(0, 3);
    w.Float(thickness);
    w.Float(sharpness);
    w.U8(0);
    return w.Take();
}
