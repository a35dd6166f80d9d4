#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "kernel/containers/VArray.h"
#include "kernel/text/VFormatter.h"
#include "kernel/text/VString.h"

class VMemoryHeap;
class VStringBuffer;

// Where a formatted text goes.
//   kString        the string receives the whole text (a new block in the string's heap)
//   kStringBuffer  the text is appended to the buffer
//   kCharArray     at most size - 1 bytes and a NUL; a size of 0 receives nothing
struct VFormatSink
{
    enum Kind : uint32_t
    {
        kString = 0,
        kStringBuffer = 1,
        kCharArray = 2,
    };

    Kind kind;
    void* target;
    size_t size;

    VFormatSink(VString& string) : kind(kString), target(&string), size(0) {}  // NOLINT: implicit on purpose
    VFormatSink(VStringBuffer& buffer) : kind(kStringBuffer), target(&buffer), size(0) {}  // NOLINT
    VFormatSink(char* array, size_t arraySize) : kind(kCharArray), target(array), size(arraySize) {}
    template <size_t N>
    VFormatSink(char (&array)[N]) : VFormatSink(array, N)  // NOLINT
    {
    }
};

// One argument of a message, with its real type and width: integers of up to 64 bits
// (narrower ones are taken as 32-bit values), floats and doubles, truth values, texts
// (NUL-terminated, VString or a range; referred to, not copied) and pointers.
//
// Other subsystems make arguments of their own types by giving the type a conversion to
// VFormatArg that returns Custom(make, &object): the formatter of messages then calls
// make to create the field's formatter (through NewFormatter).
struct VFormatArg
{
    enum Kind : uint8_t
    {
        kNone,
        kSigned,
        kUnsigned,
        kDouble,
        kBool,
        kText,
        kPointer,
        kCustom,
    };
    using MakeFormatter = VFormatter* (*)(VMessageFormatter& parent, const void* object);

    Kind kind = kNone;
    bool is64Bit = false;
    union
    {
        uint64_t bits;  // kSigned (sign-extended), kUnsigned, kPointer
        double real;
        bool truth;
        struct
        {
            const char* data;
            size_t size;
        } text;
        struct
        {
            MakeFormatter make;
            const void* object;
        } custom;
    };

    VFormatArg() : bits(0) {}

    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    VFormatArg(T value)  // NOLINT: implicit so that any integer is an argument
        : kind(std::is_signed_v<T> ? kSigned : kUnsigned), is64Bit(sizeof(T) > 4)
    {
        if constexpr (std::is_signed_v<T>)
            bits = static_cast<uint64_t>(static_cast<int64_t>(value));
        else
            bits = static_cast<uint64_t>(value);
    }
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    VFormatArg(T value) : VFormatArg(static_cast<std::underlying_type_t<T>>(value))  // NOLINT
    {
    }
    template <class T, std::enable_if_t<std::is_same_v<T, bool>, int> = 0>
    VFormatArg(T value) : kind(kBool), truth(value)  // NOLINT
    {
    }
    VFormatArg(float value) : kind(kDouble), real(value) {}  // NOLINT
    VFormatArg(double value) : kind(kDouble), real(value) {}  // NOLINT
    VFormatArg(long double value) : kind(kDouble), real(static_cast<double>(value)) {}  // NOLINT
    // A null text is the empty text.
    VFormatArg(const char* value) : kind(kText), text{value ? value : "", value ? CStrLength(value) : 0} {}  // NOLINT
    VFormatArg(char* value) : VFormatArg(static_cast<const char*>(value)) {}  // NOLINT
    VFormatArg(const VString& value) : kind(kText), text{value.ToCStr(), value.GetSize()} {}  // NOLINT
    VFormatArg(VStringRange value) : kind(kText), text{value.data ? value.data : "", value.data ? value.size : 0} {}  // NOLINT
    template <class T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
    VFormatArg(T* value) : kind(kPointer), is64Bit(true), bits(reinterpret_cast<uintptr_t>(value))  // NOLINT
    {
    }
    VFormatArg(std::nullptr_t) : kind(kPointer), is64Bit(true), bits(0) {}  // NOLINT
    // Wide texts have no form here (they would print as addresses); their subsystems
    // give them a custom formatter.
    VFormatArg(const char16_t*) = delete;
    VFormatArg(const char32_t*) = delete;
    VFormatArg(const wchar_t*) = delete;

    static VFormatArg Custom(MakeFormatter make, const void* object)
    {
        VFormatArg arg;
        arg.kind = kCustom;
        arg.custom.make = make;
        arg.custom.object = object;
        return arg;
    }

private:
    static size_t CStrLength(const char* text);
};

// The formatter of messages: turns a format string with numbered fields and a list of
// typed arguments into text.
//
// Fields are an argument number (0 to 254) with optional options after a colon: "{0}",
// "{1:4.4}", "{0:x:#08}". A field may name an argument more than once and numbers need
// not be in order. A field whose text does not begin with a digit is a named field and
// renders no text; "{}" renders nothing; an unterminated field is dropped; '}' outside a
// field is an ordinary character. '%' makes the next character literal ("100%% {0}",
// "%{0}"), except at the very end, where it is itself.
//
// Use: construct with the sink, Parse, BindArgument for each argument in order, Finish,
// then read GetResultLength. The format string and text arguments are referred to, not
// copied: they must stay valid until Finish has rendered. The one-call form is Format.
//
// A typical message allocates nothing: the first 16 pieces are held in the object and
// argument formatters are placed in its 512-byte arena while space lasts.
class VMessageFormatter : public VTextSource
{
public:
    static constexpr char kEscape = '%';
    static constexpr uint32_t kInlinePieces = 16;
    static constexpr size_t kArenaSize = 512;
    // The index of fields that no argument binds (named fields, numbers above 254).
    static constexpr uint32_t kNoArgument = 255;

    explicit VMessageFormatter(const VFormatSink& sink);
    ~VMessageFormatter() override;
    VMessageFormatter(const VMessageFormatter&) = delete;
    VMessageFormatter& operator=(const VMessageFormatter&) = delete;

    // Splits the format string into pieces; null or empty gives none. Once only.
    void Parse(const char* format);

    // Gives every field that names the current argument number a formatter for the
    // argument, then moves on to the next number (also when no field named it).
    void BindArgument(const VFormatArg& argument);

    // Renders the text to the sink.
    void Finish();

    // The total text length (for a character array, before it was cut).
    size_t GetResultLength() const { return m_resultLength; }

    // The one-call form: parse, bind the arguments in order, finish; returns the total
    // text length.
    template <class... Args>
    static size_t Format(const VFormatSink& sink, const char* format, const Args&... args)
    {
        const VFormatArg list[] = {VFormatArg(args)..., VFormatArg()};
        return FormatList(sink, format, list, sizeof...(Args));
    }
    static size_t FormatList(const VFormatSink& sink, const char* format, const VFormatArg* args, size_t count);

    // Creates a formatter in the arena (or the global heap when the arena is full);
    // null when no memory could be had. It stays the property of whoever places it
    // (a field, through BindArgument or AddFormatterPiece, or ParseOptions's result);
    // others are released with DestroyFormatter.
    template <class F, class... A>
    F* NewFormatter(A&&... args)
    {
        void* place = AllocFormatter(sizeof(F), alignof(F));
        return place ? new (place) F(std::forward<A>(args)...) : nullptr;
    }
    void DestroyFormatter(VFormatter* formatter);

    // For drivers that build the pieces themselves (VFormatString): a literal run, and a
    // field already bound to a formatter that the formatter of messages then owns.
    void AddLiteralPiece(const char* text, size_t length);
    void AddFormatterPiece(VFormatter* formatter);

    // Copies the rendered text (the text-source side, used by the string sink).
    void CopyOut(char* destination, size_t size) override;

private:
    enum PieceKind : uint8_t
    {
        kLiteral = 0,
        kUnboundField = 1,
        kBoundField = 2,
    };

    struct Piece
    {
        union
        {
            const char* text;  // literal bytes, or the option text of an unbound field
            VFormatter* formatter;
        };
        uint32_t length;  // literal length or option length
        PieceKind kind;
        uint8_t argument;  // unbound fields: the argument number, kNoArgument for none
        bool owned;        // bound fields: destroyed with the formatter of messages
    };

    uint32_t PieceCount() const { return m_pieceCount; }
    Piece& PieceAt(uint32_t index) { return index < kInlinePieces ? m_pieces[index] : m_morePieces[index - kInlinePieces]; }
    const Piece& PieceAt(uint32_t index) const
    {
        return index < kInlinePieces ? m_pieces[index] : m_morePieces[index - kInlinePieces];
    }
    Piece* AddPiece();
    void AddField(const char* text, size_t length);
    VFormatter* MakeFormatter(const VFormatArg& argument);
    void* AllocFormatter(size_t size, size_t alignment);
    bool InArena(const void* p) const { return p >= m_arena && p < m_arena + kArenaSize; }
    VStringRange PieceText(const Piece& piece) const;
    void Render();

    uint32_t m_argument = 0;             // the number the next bound argument takes
    uint32_t m_firstField = UINT32_MAX;  // where the search for fields starts
    size_t m_resultLength = 0;
    VFormatSink m_sink;

    uint32_t m_pieceCount = 0;
    Piece m_pieces[kInlinePieces];
    VArray<Piece> m_morePieces;

    size_t m_arenaUsed = 0;
    alignas(std::max_align_t) unsigned char m_arena[kArenaSize];
};
