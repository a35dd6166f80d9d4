/*
 * Turns a JSON list of input events into frames of steps that a test can play in order. A small
 * recursive parser first builds a tree of values from the whole text. ParseConformanceSteps then
 * walks the top array once, adds each event to the last frame and opens a new frame at every
 * "Wait". Helpers between the two map key names, buttons and UTF-8 text to the codes the events
 * carry. ParseConformanceInput runs the same path and keeps only the input events.
 */
#include "tests/support/ConformanceInput.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// Just enough JSON for the input files: arrays, objects, strings, numbers, literals.
struct Value
{
    // kNull marks a value that nothing was parsed into. The JSON word null becomes kLiteral, with
    // the word itself in text, just like true and false.
    enum Kind
    {
        kNull,
        kNumber,
        kString,
        kArray,
        kObject,
        kLiteral
    } kind = kNull;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::map<std::string, Value> members;

    // Gives null on a value that is not an object too, since its members are empty, so callers may
    // look up a name before they check the kind.
    const Value* Member(const char* name) const
    {
        auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Keeps one cursor, m_pos, that each method moves past what it has read. The text is held by
// reference and must outlive the parser.
class Parser
{
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    // Reads one value at the cursor and calls itself for nested ones. The target should be a fresh
    // Value, because items and text are appended to.
    bool Parse(Value* out, int depth = 0)
    {
        // Bounds the recursion, and with it the stack. The outermost value has depth 0, so 65
        // levels of brackets pass and the 66th fails.
        if (depth > 64)
            return Fail("nested too deeply");
        Skip();
        if (m_pos >= m_text.size())
            return Fail("unexpected end");
        const char c = m_text[m_pos];
        if (c == '[')
        {
            ++m_pos;
            out->kind = Value::kArray;
            Skip();
            // The empty array has to be caught before the loop, which demands a value on each
            // pass. For the same reason "[1,]" fails: after the comma a value is expected and ']'
            // is none.
            if (Peek(']'))
                return true;
            for (;;)
            {
                // The element is added first and filled in place. The pointer stays good during
                // the nested call, which grows only the element's own containers.
                out->items.emplace_back();
                if (!Parse(&out->items.back(), depth + 1))
                    return false;
                Skip();
                if (Peek(']'))
                    return true;
                if (!Peek(','))
                    return Fail("',' or ']' expected");
            }
        }
        if (c == '{')
        {
            ++m_pos;
            out->kind = Value::kObject;
            Skip();
            if (Peek('}'))
                return true;
            for (;;)
            {
                Skip();
                std::string name;
                if (!String(&name))
                    return false;
                Skip();
                if (!Peek(':'))
                    return Fail("':' expected");
                if (!Parse(&out->members[name], depth + 1))
                    return false;
                Skip();
                if (Peek('}'))
                    return true;
                if (!Peek(','))
                    return Fail("',' or '}' expected");
            }
        }
        if (c == '"')
        {
            out->kind = Value::kString;
            // The opening quote has only been looked at so far; String consumes it.
            return String(&out->text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
        {
            const char* start = m_text.c_str() + m_pos;
            char* end = nullptr;
            out->kind = Value::kNumber;
            // strtod finds the end of the number itself, and the cursor then moves by the length
            // it used. A lone '-' uses nothing and is reported as a bad number.
            out->number = std::strtod(start, &end);
            if (end == start)
                return Fail("bad number");
            m_pos += size_t(end - start);
            return true;
        }
        for (const char* word : {"true", "false", "null"})
        {
            const std::string w(word);
            // compare stops at the end of the text, so a cut-off word such as "tru" does not
            // match.
            if (m_text.compare(m_pos, w.size(), w) == 0)
            {
                m_pos += w.size();
                out->kind = Value::kLiteral;
                out->text = w;
                return true;
            }
        }
        return Fail("unexpected character");
    }

    const std::string& Error() const { return m_error; }

private:
    void Skip()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r' ||
                                         m_text[m_pos] == '\t'))
            ++m_pos;
    }
    // Consumes the character when it matches and leaves the cursor alone when it does not, so
    // callers must not step over it again.
    bool Peek(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Returns false so that callers can return its result directly. Outer levels pass that false
    // on without calling Fail again, which keeps the message and offset of the innermost error.
    bool Fail(const char* what)
    {
        m_error = std::string(what) + " at offset " + std::to_string(m_pos);
        return false;
    }
    // A string; \uXXXX escapes become UTF-8.
    bool String(std::string* out)
    {
        if (!Peek('"'))
            return Fail("string expected");
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\')
            {
                out->push_back(c);
                continue;
            }
            // A backslash as the last character leaves the loop and ends as an unterminated
            // string.
            if (m_pos >= m_text.size())
                break;
            const char e = m_text[m_pos++];
            switch (e)
            {
            case 'n':
                out->push_back('\n');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'u':
            {
                if (m_pos + 4 > m_text.size())
                    return Fail("short \\u escape");
                // Four hex digits reach 0xFFFF at most, so three UTF-8 bytes are enough below.
                const unsigned long code = std::strtoul(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
                m_pos += 4;
                if (code < 0x80)
                    out->push_back(char(code));
                else if (code < 0x800)
                {
                    out->push_back(char(0xC0 | (code >> 6)));
                    out->push_back(char(0x80 | (code & 0x3F)));
                }
                else
                {
                    out->push_back(char(0xE0 | (code >> 12)));
                    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
                    out->push_back(char(0x80 | (code & 0x3F)));
                }
                break;
            }
            default:
                // Covers the quote, the backslash and the slash, which stand for themselves.
                out->push_back(e);
            }
        }
        return Fail("unterminated string");
    }

    const std::string& m_text;
    size_t m_pos = 0;
    std::string m_error;
};

// The first code point of UTF-8 text (0 when empty).
uint32_t FirstCodePoint(const std::string& text)
{
    if (text.empty())
        return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // The mask drops the length bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // more bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    uint32_t code = c & (0x3F >> extra);
    for (int i = 1; i <= extra && size_t(i) < text.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[size_t(i)]) & 0x3F);
    return code;
}

// The Flash key code and ASCII code of a key description.
bool KeyCodes(const Value& key, uint32_t* keyCode, uint8_t* ascii)
{
    // A key given by its character takes the upper-case letter as key code and keeps the character
    // as ASCII: "a" gives 65 and 97, "A" gives 65 and 65. Beyond ASCII the second value is 0.
    if (key.kind == Value::kObject)
    {
        const Value* ch = key.Member("Char");
        if (!ch || ch->kind != Value::kString || ch->text.empty())
            return false;
        const uint32_t code = FirstCodePoint(ch->text);
        *ascii = code < 128 ? uint8_t(code) : 0;
        *keyCode = (code >= 'a' && code <= 'z') ? code - 32 : code;
        return true;
    }
    if (key.kind != Value::kString)
        return false;
    // Keys that type no character have ASCII 0. Names must match exactly, including case.
    static const struct
    {
        const char* name;
        uint32_t code;
        uint8_t ascii;
    } kKeys[] = {
        {"Enter", 13, 13},   {"Escape", 27, 27}, {"Space", 32, 32},   {"Tab", 9, 9},      {"Backspace", 8, 8},
        {"Delete", 46, 127}, {"Left", 37, 0},    {"Up", 38, 0},       {"Right", 39, 0},   {"Down", 40, 0},
        {"Shift", 16, 0},    {"Control", 17, 0}, {"Alt", 18, 0},      {"Home", 36, 0},    {"End", 35, 0},
        {"PageUp", 33, 0},   {"PageDown", 34, 0}, {"Insert", 45, 0},
    };
    for (const auto& k : kKeys)
        if (key.text == k.name)
        {
            *keyCode = k.code;
            *ascii = k.ascii;
            return true;
        }
    return false;
}

uint32_t Button(const Value* btn)
{
    // A missing or unknown button counts as button 0, so a move event needs no "btn".
    if (!btn || btn->kind != Value::kString)
        return 0;
    if (btn->text == "Right")
        return 1;
    if (btn->text == "Middle")
        return 2;
    return 0;
}

// UTF-8 text as UTF-16 (a truncated sequence ends the text).
std::u16string Utf16Of(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        // True when the last byte of the sequence would lie outside the text. With only E2 82
        // left, 0 + 2 >= 2 stops here.
        if (i + size_t(extra) >= text.size())
            break;
        uint32_t code = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (code >= 0x10000)
        {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
            out.push_back(char16_t(code));
    }
    return out;
}

// The letter key pressed with Ctrl for a text-control request, 0 for the requests whose
// keys come as events of their own.
uint32_t ControlKey(const std::string& code)
{
    static const struct
    {
        const char* name;
        uint32_t key;
    } kControls[] = {{"Copy", 'C'}, {"Cut", 'X'}, {"Paste", 'V'}, {"SelectAll", 'A'}};
    for (const auto& c : kControls)
        if (code == c.name)
            return c.key;
    return 0;
}

// The modifier byte of a key event with Ctrl held, as the text editor's key map reads it.
constexpr uint8_t kCtrlHeld = 0x02;
} // namespace

bool ParseConformanceSteps(const std::string& json, std::vector<std::vector<ConformanceStep>>* frames,
                           std::string* error)
{
    // On failure this returns false with a message in error, and frames may already hold the steps
    // read before the bad event.
    frames->clear();
    Value root;
    Parser parser(json);
    if (!parser.Parse(&root))
    {
        *error = parser.Error();
        return false;
    }
    if (root.kind != Value::kArray)
    {
        *error = "the input is not an array";
        return false;
    }
    // There is at least one frame from here on, so back() is valid below and an empty array gives
    // one empty frame.
    frames->emplace_back();
    // Looks up the last frame on each call, so events after a "Wait" land in the new frame.
    auto push = [&](const QvxInputEvent& event) {
        frames->back().emplace_back();
        frames->back().back().event = event;
    };
    for (const Value& item : root.items)
    {
        const Value* type = item.Member("type");
        if (item.kind != Value::kObject || !type || type->kind != Value::kString)
        {
            *error = "an event without a type";
            return false;
        }
        const std::string& kind = type->text;
        if (kind == "Wait")
        {
            // Two waits in a row leave an empty frame between them, and one at the end leaves an
            // empty last frame.
            frames->emplace_back();
            continue;
        }
        if (kind == "MouseMove" || kind == "MouseDown" || kind == "MouseUp")
        {
            const Value* pos = item.Member("pos");
            if (!pos || pos->kind != Value::kArray || pos->items.size() != 2)
            {
                *error = kind + " without a position";
                return false;
            }
            const uint32_t code = kind == "MouseMove" ? QvxInputEvent::kMouseMove
                                  : kind == "MouseDown" ? QvxInputEvent::kMouseDown
                                                        : QvxInputEvent::kMouseUp;
            push(QvxInputEvent::MakeMouse(code, float(pos->items[0].number), float(pos->items[1].number),
                                          Button(item.Member("btn"))));
        }
        else if (kind == "KeyDown" || kind == "KeyUp")
        {
            const Value* key = item.Member("key");
            uint32_t keyCode = 0;
            uint8_t ascii = 0;
            if (!key || !KeyCodes(*key, &keyCode, &ascii))
                continue;  // a key the player has no code for
            // Typed characters come as their own TextInput events.
            push(QvxInputEvent::MakeKey(kind == "KeyDown" ? QvxInputEvent::kKeyDown : QvxInputEvent::kKeyUp,
                                        keyCode, ascii, 0));
        }
        else if (kind == "TextInput")
        {
            const Value* codepoint = item.Member("codepoint");
            if (codepoint && codepoint->kind == Value::kString)
                push(QvxInputEvent::MakeChar(FirstCodePoint(codepoint->text)));
        }
        else if (kind == "TextControl")
        {
            const Value* code = item.Member("code");
            const uint32_t key = code && code->kind == Value::kString ? ControlKey(code->text) : 0;
            if (key == 0)
                continue;
            // One request stands for a whole key press, so both the down and the up event are made
            // here, in the same frame.
            push(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, key, 0, 0, kCtrlHeld));
            push(QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, key, 0, 0, kCtrlHeld));
        }
        else if (kind == "SetClipboardText")
        {
            const Value* text = item.Member("text");
            if (!text || text->kind != Value::kString)
            {
                *error = "SetClipboardText without a text";
                return false;
            }
            // The clipboard change is a step of its own and keeps its place in the list, so a
            // paste that follows it in the input also follows it here.
            frames->back().emplace_back();
            frames->back().back().setsClipboard = true;
            frames->back().back().clipboardText = Utf16Of(text->text);
        }
    }
    // Types that match no branch above add nothing and are not an error.
    return true;
}

bool ParseConformanceInput(const std::string& json, std::vector<std::vector<QvxInputEvent>>* frames,
                           std::string* error)
{
    frames->clear();
    std::vector<std::vector<ConformanceStep>> steps;
    if (!ParseConformanceSteps(json, &steps, error))
        return false;
    for (const std::vector<ConformanceStep>& frame : steps)
    {
        // Added even when the frame holds only clipboard steps, so the frame count stays the same
        // as in the steps.
        frames->emplace_back();
        for (const ConformanceStep& step : frame)
            if (!step.setsClipboard)
                frames->back().push_back(step.event);
    }
    return true;
}
