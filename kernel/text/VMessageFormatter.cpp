/*
 * Formats a message by cutting its format into pieces, literal runs and "{number:options}" fields,
 * and joining their texts into a string, a string buffer or a character array. FormatList shows
 * the required order: Parse makes the pieces, BindArgument gives the fields of the next argument
 * their formatters, and Finish converts and writes. Pieces refer to the format without copying it,
 * so it must stay in place until the output is written. When memory runs out, the piece or field
 * concerned is left out and the rest is still rendered.
 */
#include "kernel/text/VMessageFormatter.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"

size_t VFormatArg::CStrLength(const char* text)
{
    return std::strlen(text);
}

VMessageFormatter::VMessageFormatter(const VFormatSink& sink) : m_sink(sink) {}

VMessageFormatter::~VMessageFormatter()
{
    // Formatters are placed in the arena or on the heap by hand, so their destructors must be run
    // by hand as well.
    for (uint32_t i = 0; i < m_pieceCount; ++i)
    {
        Piece& piece = PieceAt(i);
        if (piece.kind == kBoundField && piece.owned)
            DestroyFormatter(piece.formatter);
    }
}

void* VMessageFormatter::AllocFormatter(size_t size, size_t alignment)
{
    // Every place is aligned for any object, whatever the formatter holds.
    constexpr size_t kAlign = alignof(std::max_align_t);
    if (alignment > kAlign)
        return nullptr;
    // Rounding up keeps the next place aligned: with an alignment of 16, a size of 40 takes 48
    // bytes. Comparing with the space left, not adding to the space used, avoids an overflow for
    // huge sizes.
    size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
    if (rounded <= kArenaSize - m_arenaUsed)
    {
        void* place = m_arena + m_arenaUsed;
        m_arenaUsed += rounded;
        return place;
    }
    VMemoryHeap* heap = VMemory::GlobalHeap;
    if (!heap)
        return nullptr;
    return heap->AllocAligned(size, kAlign, &VAllocInfo::General);
}

void VMessageFormatter::DestroyFormatter(VFormatter* formatter)
{
    if (!formatter)
        return;
    // The virtual destructor ends the whole object, but only heap memory is freed; arena space is
    // not reused. Testing and freeing this pointer relies on VFormatter lying at the start of the
    // object, so it must stay the first base of a formatter.
    formatter->~VFormatter();
    if (!InArena(formatter))
        VMemory::GlobalHeap->Free(formatter);
}

VMessageFormatter::Piece* VMessageFormatter::AddPiece()
{
    // The first pieces need no allocation, and later ones go to the growing list. The count covers
    // both and rises only when a piece was really stored, so indexes below it are valid.
    if (m_pieceCount < kInlinePieces)
    {
        Piece* piece = &m_pieces[m_pieceCount++];
        *piece = Piece{};
        return piece;
    }
    Piece* piece = m_morePieces.PushBackDefault();
    if (piece)
        ++m_pieceCount;
    return piece;
}

void VMessageFormatter::AddLiteralPiece(const char* text, size_t length)
{
    // Runs too long for one piece continue in the next.
    while (length > 0)
    {
        uint32_t n = length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
        Piece* piece = AddPiece();
        if (!piece)
            return;
        piece->kind = kLiteral;
        piece->text = text;
        piece->length = n;
        text += n;
        length -= n;
    }
}

void VMessageFormatter::AddFormatterPiece(VFormatter* formatter)
{
    if (!formatter)
        return;
    Piece* piece = AddPiece();
    if (!piece)
    {
        // This method owns the formatter from the call on, so it must destroy it when no piece can
        // hold it.
        DestroyFormatter(formatter);
        return;
    }
    piece->kind = kBoundField;
    piece->formatter = formatter;
    piece->owned = true;
}

static bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` is the field's text between the braces, not empty.
void VMessageFormatter::AddField(const char* text, size_t length)
{
    const char* end = text + length;
    const char* p = text;
    while (p < end && IsSpace(*p))
        ++p;

    // A field that does not begin with a digit keeps this value and is never bound, so it renders
    // nothing.
    uint32_t argument = kNoArgument;
    const char* options = p;
    if (p < end && *p >= '0' && *p <= '9')
    {
        uint64_t number = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
        {
            number = number * 10 + static_cast<unsigned>(*p - '0');
            if (number > INT32_MAX)
                number = INT32_MAX;  // the C library's decimal conversion saturates
        }
        // The argument index is one byte: larger numbers keep their low 8 bits, so "{256}"
        // names argument 0 and 255 names none, as stored formats expect.
        argument = static_cast<uint32_t>(number & 0xFF);
        // Whatever stands between the number and the ':' is skipped. "{0:08}" gives argument 0
        // with options "08", and "{0}" gives empty options.
        while (p < end && *p != ':')
            ++p;
        if (p < end)
            ++p;
        options = p;
    }

    Piece* piece = AddPiece();
    if (!piece)
        return;
    size_t optionLength = static_cast<size_t>(end - options);
    piece->kind = kUnboundField;
    piece->text = options;
    piece->length = optionLength > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(optionLength);
    piece->argument = static_cast<uint8_t>(argument);
    // Remembering the first field lets BindArgument skip the literals before it. Without fields
    // the value stays UINT32_MAX and its loop does not run.
    if (m_firstField == UINT32_MAX)
        m_firstField = m_pieceCount - 1;
}

void VMessageFormatter::Parse(const char* format)
{
    if (!format)
        return;
    const char* literal = format;
    const char* p = format;
    while (*p)
    {
        // Stepping over two bytes keeps an escaped '{' from opening a field. An escape character
        // at the very end has nothing to escape and stays literal text.
        if (*p == kEscape && p[1] != 0)
        {
            // The escape character belongs to no piece; the byte after it opens the
            // next literal.
            AddLiteralPiece(literal, static_cast<size_t>(p - literal));
            literal = p + 1;
            p += 2;
            continue;
        }
        if (*p == '{')
        {
            AddLiteralPiece(literal, static_cast<size_t>(p - literal));
            // The field runs to the first '}', with no regard to escapes, so options cannot
            // contain one. "{}" adds no piece and prints nothing.
            const char* field = p + 1;
            const char* close = field;
            while (*close && *close != '}')
                ++close;
            if (!*close)
                return;  // an unterminated field is dropped
            if (close > field)
                AddField(field, static_cast<size_t>(close - field));
            p = close + 1;
            literal = p;
            continue;
        }
        ++p;
    }
    AddLiteralPiece(literal, static_cast<size_t>(p - literal));
}

VFormatter* VMessageFormatter::MakeFormatter(const VFormatArg& argument)
{
    switch (argument.kind)
    {
    case VFormatArg::kSigned:
        return NewFormatter<VIntegerFormatter>(this, argument.bits, true, argument.is64Bit);
    case VFormatArg::kUnsigned:
    case VFormatArg::kPointer:
        return NewFormatter<VIntegerFormatter>(this, argument.bits, false, argument.is64Bit);
    case VFormatArg::kDouble:
        return NewFormatter<VDoubleFormatter>(this, argument.real);
    case VFormatArg::kBool:
        return NewFormatter<VBoolFormatter>(this, argument.truth);
    case VFormatArg::kText:
        return NewFormatter<VStringFormatter>(this, VStringRange(argument.text.data, argument.text.size));
    case VFormatArg::kCustom:
        return argument.custom.make ? argument.custom.make(*this, argument.custom.object) : nullptr;
    case VFormatArg::kNone:
        break;
    }
    return nullptr;
}

void VMessageFormatter::BindArgument(const VFormatArg& argument)
{
    // Arguments past the last number that a field can name are ignored.
    if (m_argument >= kNoArgument)
        return;
    // Every field with this number gets a formatter of its own, so "{0} {0:x}" can show one
    // argument in two ways.
    for (uint32_t i = m_firstField; i < m_pieceCount; ++i)
    {
        Piece& piece = PieceAt(i);
        if (piece.kind != kUnboundField || piece.argument != m_argument)
            continue;
        const VStringRange options(piece.text, piece.length);
        VFormatter* formatter = MakeFormatter(argument);
        if (!formatter)
        {
            // The field stays empty.
            piece.kind = kLiteral;
            piece.length = 0;
            continue;
        }
        piece.kind = kBoundField;
        piece.formatter = formatter;
        piece.owned = true;
        if (!options.IsEmpty())
        {
            if (VFormatter* replacement = formatter->ParseOptions(options))
            {
                // The replacement has already read its options, so it is stored as it is and the
                // old formatter is destroyed at once.
                piece.formatter = replacement;
                DestroyFormatter(formatter);
            }
        }
    }
    // The number advances even when no field used the argument, because arguments are matched by
    // position.
    ++m_argument;
}

VStringRange VMessageFormatter::PieceText(const Piece& piece) const
{
    switch (piece.kind)
    {
    case kLiteral:
        return VStringRange(piece.text, piece.length);
    case kBoundField:
        return piece.formatter->GetText();
    // A field whose argument was not supplied is still unbound here and has no text: "{5}" with
    // two arguments prints nothing.
    default:
        return VStringRange();
    }
}

void VMessageFormatter::Finish()
{
    // Named fields would be resolved here through a provider of named values; no one
    // installs one, so they render no text.
    Render();
}

void VMessageFormatter::CopyOut(char* destination, size_t size)
{
    // The pieces must be converted already, which Render sees to before it writes. Copying stops
    // once `size` bytes are filled, and the last piece may be cut.
    size_t at = 0;
    for (uint32_t i = 0; i < m_pieceCount && at < size; ++i)
    {
        VStringRange text = PieceText(PieceAt(i));
        size_t n = text.size < size - at ? text.size : size - at;
        if (n)
            std::memcpy(destination + at, text.data, n);
        at += n;
    }
}

void VMessageFormatter::Render()
{
    // All pieces are converted and measured before anything is written, since the string and the
    // buffer are told the full length in advance.
    size_t total = 0;
    for (uint32_t i = 0; i < m_pieceCount; ++i)
    {
        Piece& piece = PieceAt(i);
        if (piece.kind == kBoundField)
            piece.formatter->Convert();
        total += PieceText(piece).size;
    }
    m_resultLength = total;

    switch (m_sink.kind)
    {
    case VFormatSink::kString:
        static_cast<VString*>(m_sink.target)->AssignFromSource(*this, total);
        break;
    case VFormatSink::kStringBuffer:
    {
        VStringBuffer* buffer = static_cast<VStringBuffer*>(m_sink.target);
        // The new text is added after what the buffer already holds, with room made once for all
        // pieces.
        buffer->Reserve(buffer->GetSize() + total);
        for (uint32_t i = 0; i < m_pieceCount; ++i)
        {
            VStringRange text = PieceText(PieceAt(i));
            if (!text.IsEmpty())
                buffer->AppendText(text.data, static_cast<ptrdiff_t>(text.size));
        }
        break;
    }
    case VFormatSink::kCharArray:
    {
        if (m_sink.size == 0 || !m_sink.target)
            break;
        char* array = static_cast<char*>(m_sink.target);
        // One byte is kept for the NUL. With 8 bytes and a text of 10, 7 characters are copied and
        // the NUL goes to index 7, while the result length stays 10.
        size_t room = m_sink.size - 1;
        CopyOut(array, room);
        array[total < room ? total : room] = 0;
        break;
    }
    }
}

size_t VMessageFormatter::FormatList(const VFormatSink& sink, const char* format, const VFormatArg* args, size_t count)
{
    VMessageFormatter formatter(sink);
    formatter.Parse(format);
    for (size_t i = 0; i < count; ++i)
        formatter.BindArgument(args[i]);
    formatter.Finish();
    return formatter.GetResultLength();
}
