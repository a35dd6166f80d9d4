/*
 * Turns a JSON recording of keyboard, mouse, clipboard, focus and IME input into steps grouped by
 * frame, and plays single steps into a movie root. A small recursive parser builds a tree of Value
 * nodes, and ParseConformanceSteps walks the top-level array once, in order, translating each
 * entry. The held keys, lock toggles and last mouse position live through the whole walk, so what
 * an entry produces can depend on the entries before it. Text stays UTF-8 in the tree and goes
 * through CodePoints to the UTF-16 that the steps carry. The first problem ends the parse with a
 * message, and PlayConformanceStep runs later, once per step, on the result.
 */
#include "tests/support/conformance/ConformanceInput.h"

#include "player/movieroot/QvxMovieRoot.h"
#include "text/edit/QvxClipboardState.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace
{
// Just enough JSON for the input files: arrays, objects, strings, numbers, literals.
struct Value
{
    // Tells which of the fields below is filled: number for kNumber, text for kString and
    // kLiteral, items for kArray, members for kObject.
    enum Kind
    {
        // The state of a Value before anything is parsed into it. A JSON null does not end up
        // here: it becomes kLiteral with the text "null".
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

    // Returns null for a missing name, and also for a Value that is not an object, because its map
    // is empty. The pointer leads into this Value and lasts no longer than it does.
    const Value* Member(const char* name) const
    {
        auto it = members.find(name);
        return it == members.end() ? nullptr : &it->second;
    }
};

// Recursive descent over one string, with m_pos as the single read position shared by all levels.
// A level that fails returns false at once and so does each level above it, which leaves m_error
// and its offset describing the first problem.
class Parser
{
public:
    explicit Parser(const std::string& text) : m_text(text) {}

    // Skips leading blanks, picks the kind of value from its first character and leaves m_pos just
    // behind the value. Blanks after it are left for the caller, which skips them before looking
    // for a comma or a closing bracket.
    bool Parse(Value* out, int depth = 0)
    {
        // Bounds the recursion, and with it the stack used. The root has depth 0, so 65 values
        // nested in one another are accepted and the next level fails.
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
            // The empty array is settled before the loop, since each pass of the loop demands a
            // value. For the same reason "[1,]" fails: after the comma, ']' is not the start of a
            // value.
            if (Peek(']'))
                return true;
            for (;;)
            {
                // The element is parsed in place. The recursive call only fills that element and
                // does not grow this vector, so the pointer to back() holds until it returns.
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
                // Needed for the passes after a comma: String expects the quote at m_pos and skips
                // no blanks itself.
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
            return String(&out->text);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
        {
            const char* start = m_text.c_str() + m_pos;
            char* end = nullptr;
            out->kind = Value::kNumber;
            // strtod finds the end of the number by itself and relies on the terminating null of
            // c_str(). The distance it covered then moves m_pos forward.
            out->number = std::strtod(start, &end);
            // A lone "-" gets here: strtod converts nothing and leaves end at start.
            if (end == start)
                return Fail("bad number");
            m_pos += size_t(end - start);
            return true;
        }
        for (const char* word : {"true", "false", "null"})
        {
            const std::string w(word);
            // Near the end of the text compare() sees a shorter piece, which is unequal, so no
            // separate length check is needed.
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
    // Consumes the character when it matches. A caller that gets true is already past it, and one
    // that gets false can try another character at the same place.
    bool Peek(char c)
    {
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Returns false so that a caller can record the message and leave in one statement. The offset
    // is where reading stopped, which may be a little behind the character at fault.
    bool Fail(const char* what)
    {
        m_error = std::string(what) + " at offset " + std::to_string(m_pos);
        return false;
    }
    // A string; \uXXXX escapes become UTF-8.
    bool String(std::string* out)
    {
        // Text is appended to *out, which the callers pass in empty. The opening quote is consumed
        // here and the closing one in the loop, so neither reaches the result.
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
            // A backslash as the very last character leaves the loop and is reported as an
            // unterminated string.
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
                unsigned long code = std::strtoul(m_text.substr(m_pos, 4).c_str(), nullptr, 16);
                m_pos += 4;
                // A surrogate pair escaped as two halves is one character.
                if (code >= 0xD800 && code < 0xDC00 && m_pos + 6 <= m_text.size() &&
                    m_text.compare(m_pos, 2, "\\u") == 0)
                {
                    const unsigned long low = std::strtoul(m_text.substr(m_pos + 2, 4).c_str(), nullptr, 16);
                    // Only a matching low half is joined and consumed. Otherwise m_pos stays put
                    // and the second escape is read on its own in the next pass.
                    if (low >= 0xDC00 && low < 0xE000)
                    {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        m_pos += 6;
                    }
                }
                // The limits are the largest values that fit into one, two and three UTF-8 bytes.
                // U+00E9, for instance, takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give
                // C3 A9.
                if (code < 0x80)
                    out->push_back(char(code));
                else if (code < 0x800)
                {
                    out->push_back(char(0xC0 | (code >> 6)));
                    out->push_back(char(0x80 | (code & 0x3F)));
                }
                else if (code < 0x10000)
                {
                    out->push_back(char(0xE0 | (code >> 12)));
                    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
                    out->push_back(char(0x80 | (code & 0x3F)));
                }
                else
                {
                    out->push_back(char(0xF0 | (code >> 18)));
                    out->push_back(char(0x80 | ((code >> 12) & 0x3F)));
                    out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
                    out->push_back(char(0x80 | (code & 0x3F)));
                }
                break;
            }
            default:
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                out->push_back(e);
            }
        }
        return Fail("unterminated string");
    }

    // A reference, not a copy: the string given to the constructor must outlive the parser and
    // stay unchanged while it runs.
    const std::string& m_text;
    size_t m_pos = 0;
    std::string m_error;
};

// UTF-8 text as code points (a truncated sequence ends the text).
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The number of bytes that follow the lead byte, read from its high bits.
        const int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        // The last byte needed is at i + extra, so that index has to lie inside the text.
        if (i + size_t(extra) >= text.size())
            break;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes. For E2 82 AC it leaves 2, and the loop then makes 0x82 and
        // finally 0x20AC.
        uint32_t code = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        out.push_back(code);
    }
    return out;
}

// A code point as one UTF-16 unit, or two halves above U+FFFF.
void AppendUtf16(uint32_t code, std::u16string* out)
{
    if (code >= 0x10000)
    {
        // The remaining 20 bits are split ten and ten. U+1F600 leaves 0xF600, which gives 0xD800 +
        // 0x3D and 0xDC00 + 0x200, the units D83D DE00.
        code -= 0x10000;
        out->push_back(char16_t(0xD800 + (code >> 10)));
        out->push_back(char16_t(0xDC00 + (code & 0x3FF)));
    }
    else
        out->push_back(char16_t(code));
}

// UTF-8 text as UTF-16.
std::u16string Utf16Of(const std::string& text)
{
    std::u16string out;
    for (uint32_t code : CodePoints(text))
        AppendUtf16(code, &out);
    return out;
}

// Windows virtual-key codes of the keys that have names of their own.
enum : uint32_t
{
    kVkBackspace = 8,
    kVkTab = 9,
    kVkEnter = 13,
    kVkShift = 16,
    kVkControl = 17,
    kVkAlt = 18,
    kVkCapsLock = 20,
    kVkEnd = 35,
    kVkHome = 36,
    kVkLeft = 37,
    kVkRight = 39,
    kVkDelete = 46,
    kVkNumLock = 144,
    kVkScrollLock = 145,
};

// One row of the name table. An ascii of 0 marks a key that yields no character, such as Shift or
// an arrow.
struct NamedKey
{
    const char* name;
    uint32_t code;
    uint8_t ascii;
};

// Every key name of the recordings, with the older short names of the arrows and
// modifiers beside the newer ones.
const NamedKey kNamedKeys[] = {
    {"Backspace", kVkBackspace, 8},
    {"Tab", kVkTab, 9},
    {"Enter", kVkEnter, 13},
    {"Shift", kVkShift, 0},
    {"LeftShift", kVkShift, 0},
    {"RightShift", kVkShift, 0},
    {"Control", kVkControl, 0},
    {"LeftControl", kVkControl, 0},
    {"RightControl", kVkControl, 0},
    {"Alt", kVkAlt, 0},
    {"LeftAlt", kVkAlt, 0},
    {"RightAlt", kVkAlt, 0},
    {"Pause", 19, 0},
    {"CapsLock", kVkCapsLock, 0},
    {"Escape", 27, 27},
    {"Space", 32, 32},
    {"PageUp", 33, 0},
    {"PageDown", 34, 0},
    {"End", kVkEnd, 0},
    {"Home", kVkHome, 0},
    {"Left", kVkLeft, 0},
    {"ArrowLeft", kVkLeft, 0},
    {"Up", 38, 0},
    {"ArrowUp", 38, 0},
    {"Right", kVkRight, 0},
    {"ArrowRight", kVkRight, 0},
    {"Down", 40, 0},
    {"ArrowDown", 40, 0},
    {"Insert", 45, 0},
    {"Delete", kVkDelete, 127},
    {"NumLock", kVkNumLock, 0},
    {"ScrollLock", kVkScrollLock, 0},
};

// The key of a character on a US keyboard: letters and digits are their own upper-case
// codes; the punctuation keys have the OEM codes (both characters of a key share it).
bool CharKey(uint32_t c, uint32_t* keyCode)
{
    // Folds only the local copy to upper case, so 'a' (97) looks up key 65 while the caller still
    // has the character as typed.
    if (c >= 'a' && c <= 'z')
        c -= 32;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
    {
        *keyCode = c;
        return true;
    }
    // Each string lists characters that share one key. The shifted digits lead back to their
    // digit, so '!' gives the code of '1'.
    static const struct
    {
        const char* chars;
        uint32_t code;
    } kPunctuation[] = {
        {";:", 186}, {"=+", 187}, {",<", 188}, {"-_", 189}, {".>", 190}, {"/?", 191}, {"`~", 192},
        {"[{", 219}, {"\\|", 220}, {"]}", 221}, {"'\"", 222}, {")", '0'}, {"!", '1'}, {"@", '2'},
        {"#", '3'}, {"$", '4'}, {"%", '5'}, {"^", '6'}, {"&", '7'}, {"*", '8'}, {"(", '9'},
    };
    // The inner loop stops at the null that ends each string, so a code of 0 matches nothing and
    // falls through to false.
    for (const auto& p : kPunctuation)
        for (const char* k = p.chars; *k; ++k)
            if (uint32_t(static_cast<unsigned char>(*k)) == c)
            {
                *keyCode = p.code;
                return true;
            }
    return false;
}

// The key of a character on the numeric keypad.
bool NumpadKey(uint32_t c, uint32_t* keyCode)
{
    // Keypad digits have a run of codes of their own starting at 96, so '5' is 101 here but 53
    // through CharKey.
    if (c >= '0' && c <= '9')
    {
        *keyCode = 96 + (c - '0');
        return true;
    }
    static const struct
    {
        char c;
        uint32_t code;
    } kKeypad[] = {{'*', 106}, {'+', 107}, {'-', 109}, {'.', 110}, {'/', 111}};
    for (const auto& k : kKeypad)
        if (uint32_t(k.c) == c)
        {
            *keyCode = k.code;
            return true;
        }
    return false;
}

// The virtual-key code and ASCII code of a key description; false with a message for a
// key no keyboard has a code for.
bool KeyCodes(const Value& key, uint32_t* keyCode, uint8_t* ascii, std::string* error)
{
    if (key.kind == Value::kObject)
    {
        // If an object has both members, Numpad decides and Char is not looked at.
        const bool numpad = key.Member("Numpad") != nullptr;
        const Value* ch = numpad ? key.Member("Numpad") : key.Member("Char");
        if (!ch || ch->kind != Value::kString || ch->text.empty())
        {
            *error = "a key that is neither a name, a Char nor a Numpad character";
            return false;
        }
        // Only the first code point counts. Text that holds nothing but a cut-off UTF-8 sequence
        // yields 0, which neither lookup knows, so it ends as an error below.
        const uint32_t code = CodePoints(ch->text).empty() ? 0 : CodePoints(ch->text)[0];
        // The ASCII code comes from the character itself, not from the key: {"Char": "a"} gives
        // key 65 with ASCII 97, and {"Numpad": "5"} gives key 101 with ASCII 53.
        if (!(numpad ? NumpadKey(code, keyCode) : CharKey(code, keyCode)))
        {
            *error = "no key code for the character \"" + ch->text + "\"";
            return false;
        }
        *ascii = uint8_t(code);
        return true;
    }
    if (key.kind != Value::kString)
    {
        *error = "a key that is neither a name, a Char nor a Numpad character";
        return false;
    }
    for (const NamedKey& k : kNamedKeys)
        if (key.text == k.name)
        {
            *keyCode = k.code;
            *ascii = k.ascii;
            return true;
        }
    // F1 to F24.
    if (key.text.size() >= 2 && key.text.size() <= 3 && key.text[0] == 'F')
    {
        const int n = std::atoi(key.text.c_str() + 1);
        // Comparing with the number written back rejects what atoi lets pass, such as "F05" or
        // "F5x". A valid "F5" gets the code 111 + 5 = 116.
        if (n >= 1 && n <= 24 && std::to_string(n) == key.text.substr(1))
        {
            *keyCode = 111 + uint32_t(n);
            *ascii = 0;
            return true;
        }
    }
    *error = "unknown key \"" + key.text + "\"";
    return false;
}

// Reads the optional "btn" member. A missing one counts as the left button, so a MouseMove need
// not name any; a name outside the table, or a value that is not a string, gives false.
bool Button(const Value* btn, uint32_t* button)
{
    if (!btn)
    {
        *button = 0;
        return true;
    }
    static const char* const kButtons[] = {"Left", "Right", "Middle"};
    // The position in kButtons is the button number sent to the player, so the order of the names
    // matters.
    for (uint32_t i = 0; i < 3; ++i)
        if (btn->kind == Value::kString && btn->text == kButtons[i])
        {
            *button = i;
            return true;
        }
    return false;
}

// The modifier byte of key events: Shift and Ctrl held, and the lock keys' toggles.
constexpr uint8_t kShiftHeld = QvxInputEvent::kModShift;
// Shares one byte with the QvxInputEvent::kMod flags that Keyboard::Modifiers combines it with, so
// it has to be a bit of its own.
constexpr uint8_t kCtrlHeld = 0x02;

// The key presses a text-control request stands for: the key, with Shift and Ctrl held.
struct ControlKeys
{
    const char* code;
    uint32_t key;
    // What the request needs, as kShiftHeld and kCtrlHeld bits. Whatever the recording already
    // holds down is not pressed again.
    uint8_t held;
};
// Requests by line use Home and End, those by word or document add Ctrl, and the Select forms add
// Shift. "SelectRightWord" is therefore the right arrow with both.
const ControlKeys kTextControls[] = {
    {"MoveLeft", kVkLeft, 0},
    {"MoveLeftWord", kVkLeft, kCtrlHeld},
    {"MoveLeftLine", kVkHome, 0},
    {"MoveLeftDocument", kVkHome, kCtrlHeld},
    {"MoveRight", kVkRight, 0},
    {"MoveRightWord", kVkRight, kCtrlHeld},
    {"MoveRightLine", kVkEnd, 0},
    {"MoveRightDocument", kVkEnd, kCtrlHeld},
    {"SelectLeft", kVkLeft, kShiftHeld},
    {"SelectLeftWord", kVkLeft, kShiftHeld | kCtrlHeld},
    {"SelectLeftLine", kVkHome, kShiftHeld},
    {"SelectLeftDocument", kVkHome, kShiftHeld | kCtrlHeld},
    {"SelectRight", kVkRight, kShiftHeld},
    {"SelectRightWord", kVkRight, kShiftHeld | kCtrlHeld},
    {"SelectRightLine", kVkEnd, kShiftHeld},
    {"SelectRightDocument", kVkEnd, kShiftHeld | kCtrlHeld},
    {"SelectAll", 'A', kCtrlHeld},
    {"Copy", 'C', kCtrlHeld},
    {"Cut", 'X', kCtrlHeld},
    {"Paste", 'V', kCtrlHeld},
    {"Backspace", kVkBackspace, 0},
    {"BackspaceWord", kVkBackspace, kCtrlHeld},
    {"Delete", kVkDelete, 0},
    {"DeleteWord", kVkDelete, kCtrlHeld},
    {"Enter", kVkEnter, 0},
};

// The keyboard as the recording leaves it: keys held down, and the lock toggles.
class Keyboard
{
public:
    // Records one key going down or up. It has to run before Modifiers is asked for the same
    // event, so that the event already reflects its own key.
    void Press(uint32_t key, bool down)
    {
        if (key == kVkShift)
            m_shift = down;
        else if (key == kVkControl)
            m_ctrl = down;
        // A lock key flips on the press, not on the release, and a repeated down of a key still
        // held does not flip it again. The test must come before the key is added to m_held, or it
        // would find the key it is about to add.
        if (down && !IsHeld(key))
        {
            if (key == kVkCapsLock)
                m_toggles ^= QvxInputEvent::kModCapsLock;
            else if (key == kVkNumLock)
                m_toggles ^= QvxInputEvent::kModNumLock;
            else if (key == kVkScrollLock)
                m_toggles ^= QvxInputEvent::kModScrollLock;
        }
        if (down)
            m_held.push_back(key);
        else
            for (size_t i = 0; i < m_held.size(); ++i)
                if (m_held[i] == key)
                {
                    m_held.erase(m_held.begin() + ptrdiff_t(i));
                    break;
                }
    }
    // Lets a TextControl entry find out whether the key behind it was already pressed by the
    // recording.
    bool IsHeld(uint32_t key) const
    {
        for (uint32_t k : m_held)
            if (k == key)
                return true;
        return false;
    }
    // `extra` adds Shift or Ctrl for a text-control key press.
    uint8_t Modifiers(uint8_t extra = 0) const
    {
        return uint8_t((m_shift ? kShiftHeld : 0) | (m_ctrl ? kCtrlHeld : 0) | m_toggles | extra);
    }

private:
    std::vector<uint32_t> m_held;
    bool m_shift = false;
    bool m_ctrl = false;
    // Lock bits in the form the modifier byte uses. Unlike m_shift and m_ctrl they outlast the
    // release of their key, until its next press.
    uint8_t m_toggles = 0;
};

// The UTF-16 offset of a byte offset into UTF-8 text (-1 past the text).
int32_t Utf16Offset(const std::string& text, double byteOffset)
{
    // Written as a negated comparison so that NaN is turned away along with negative offsets.
    if (!(byteOffset >= 0.0) || byteOffset > double(text.size()))
        return -1;
    // Converts the text before the offset and counts its units: in "é" byte offset 2 becomes 1. An
    // offset inside a character counts only the characters before it, because CodePoints drops the
    // cut-off one.
    return int32_t(Utf16Of(text.substr(0, size_t(byteOffset))).size());
}
} // namespace

QvxInputEvent ConformanceStep::Event() const
{
    // An IME event is built afresh at each call, because a pointer to `ime` kept in `event` would
    // go stale when the vector holding the step grows and moves it.
    if (event.type != QvxInputEvent::kImeMessage)
        return event;
    return HeadlessImeHandler::MakeEvent(event.ime.message, &ime);
}

// Walks the parsed array entry by entry, appending to the last group of *frames. One entry can add
// no step, one, or several. After a failure *frames can still hold the steps of the entries before
// the bad one, so callers should go by the return value.
bool ParseConformanceSteps(const std::string& json, std::vector<std::vector<ConformanceStep>>* frames,
                           std::string* error)
{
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
    // There is a current group from the start, so back() is valid even when the input is empty. An
    // input with n "Wait" entries gives n + 1 groups, some of which may be empty.
    frames->emplace_back();
    auto push = [&](const QvxInputEvent& event) {
        frames->back().emplace_back();
        frames->back().back().event = event;
    };
    // Declared outside the loop: keys held and locks switched on carry over from one frame to the
    // next.
    Keyboard keyboard;
    // Where the mouse is: a wheel turns there.
    float mouseX = 0.0f;
    float mouseY = 0.0f;
    // The one way key events are made here, which keeps the Keyboard in step with what is sent.
    // Press comes first, so the event for Shift going down has the Shift bit set and the one for
    // Shift going up does not.
    auto pressKey = [&](uint32_t key, uint8_t ascii, bool down, uint8_t extra) {
        keyboard.Press(key, down);
        push(QvxInputEvent::MakeKey(down ? QvxInputEvent::kKeyDown : QvxInputEvent::kKeyUp, key, ascii, 0,
                                    keyboard.Modifiers(extra)));
    };
    for (size_t index = 0; index < root.items.size(); ++index)
    {
        const Value& item = root.items[index];
        const Value* type = item.Member("type");
        // Member can be called before the kind is checked, since it returns null for a value that
        // is not an object.
        if (item.kind != Value::kObject || !type || type->kind != Value::kString)
        {
            *error = "an event without a type";
            return false;
        }
        const std::string& kind = type->text;
        // Names the entry by its position in the array, counted from 0 and including "Wait"
        // entries, then returns false for the caller to pass on.
        auto fail = [&](const std::string& what) {
            *error = "event " + std::to_string(index) + " (" + kind + "): " + what;
            return false;
        };
        if (kind == "Wait")
        {
            // Opens the next group; the entry itself leaves no step.
            frames->emplace_back();
            continue;
        }
        if (kind == "MouseMove" || kind == "MouseDown" || kind == "MouseUp")
        {
            const Value* pos = item.Member("pos");
            if (!pos || pos->kind != Value::kArray || pos->items.size() != 2)
                return fail("no position");
            uint32_t button = 0;
            if (!Button(item.Member("btn"), &button))
                return fail("unknown button");
            const uint32_t code = kind == "MouseMove" ? QvxInputEvent::kMouseMove
                                  : kind == "MouseDown" ? QvxInputEvent::kMouseDown
                                                        : QvxInputEvent::kMouseUp;
            // Kept for later "MouseWheel" entries, which have no position of their own. Until a
            // mouse entry has been read the wheel turns at 0, 0.
            mouseX = float(pos->items[0].number);
            mouseY = float(pos->items[1].number);
            push(QvxInputEvent::MakeMouse(code, mouseX, mouseY, button));
        }
        else if (kind == "MouseWheel")
        {
            // The wheel turns by lines, where the mouse last was.
            const Value* lines = item.Member("lines");
            if (!lines || lines->kind != Value::kNumber)
                return fail("no line count");
            push(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, mouseX, mouseY, 0, 0, float(lines->number)));
        }
        else if (kind == "KeyDown" || kind == "KeyUp")
        {
            const Value* key = item.Member("key");
            uint32_t keyCode = 0;
            uint8_t ascii = 0;
            // Stays as the message when "key" is missing; otherwise KeyCodes replaces it with its
            // own reason.
            std::string problem = "no key";
            if (!key || !KeyCodes(*key, &keyCode, &ascii, &problem))
                return fail(problem);
            // Typed characters come as their own TextInput events.
            pressKey(keyCode, ascii, kind == "KeyDown", 0);
        }
        else if (kind == "TextInput")
        {
            const Value* codepoint = item.Member("codepoint");
            if (!codepoint || codepoint->kind != Value::kString)
                return fail("no codepoint");
            const std::vector<uint32_t> codes = CodePoints(codepoint->text);
            if (codes.empty())
                return fail("an empty codepoint");
            std::u16string units;
            // Only the first code point is sent. One above U+FFFF gives two units and so two
            // character events, high half first.
            AppendUtf16(codes[0], &units);
            for (char16_t unit : units)
                push(QvxInputEvent::MakeChar(unit));
        }
        else if (kind == "TextControl")
        {
            const Value* code = item.Member("code");
            const ControlKeys* control = nullptr;
            for (const ControlKeys& c : kTextControls)
                if (code && code->kind == Value::kString && code->text == c.code)
                    control = &c;
            if (!control)
                return fail(code && code->kind == Value::kString ? "unknown code \"" + code->text + "\"" : "no code");
            // A request whose key is held down came with that key press, which did it.
            if (keyboard.IsHeld(control->key))
                continue;
            // Taken before anything is pressed, so the two tests below see what the recording
            // itself holds down.
            const uint8_t held = keyboard.Modifiers();
            const bool shift = (control->held & kShiftHeld) && !(held & kShiftHeld);
            const bool ctrl = (control->held & kCtrlHeld) && !(held & kCtrlHeld);
            const uint8_t ascii = control->key == kVkEnter ? 13 : control->key == kVkBackspace ? 8 : 0;
            // Shift is pressed as a key of its own: the editor extends the selection while
            // it is down. Ctrl only has to be held.
            if (shift)
                pressKey(kVkShift, 0, true, 0);
            // With nothing held, "SelectRightWord" gives four events: Shift down, the right arrow
            // down and up with the Shift and Ctrl bits, then Shift up. With Shift already down in
            // the recording only the two arrow events are made.
            pressKey(control->key, ascii, true, ctrl ? kCtrlHeld : 0);
            pressKey(control->key, ascii, false, ctrl ? kCtrlHeld : 0);
            // Releases Shift only if it was pressed here. Letting go of a Shift the recording
            // holds would change the modifiers of later keys.
            if (shift)
                pressKey(kVkShift, 0, false, 0);
        }
        else if (kind == "SetClipboardText")
        {
            const Value* text = item.Member("text");
            if (!text || text->kind != Value::kString)
                return fail("no text");
            frames->back().emplace_back();
            frames->back().back().setsClipboard = true;
            frames->back().back().clipboardText = Utf16Of(text->text);
        }
        else if (kind == "ImePreedit" || kind == "ImeCommit")
        {
            const Value* text = item.Member("text");
            if (!text || text->kind != Value::kString)
                return fail("no text");
            const bool preedit = kind == "ImePreedit";
            frames->back().emplace_back();
            ConformanceStep& step = frames->back().back();
            // Settles the type and message only. The data pointer stays null because
            // ConformanceStep::Event supplies it when the event is needed.
            step.event = HeadlessImeHandler::MakeEvent(preedit ? HeadlessImeHandler::kPreedit
                                                               : HeadlessImeHandler::kCommit,
                                                       nullptr);
            step.ime.text = Utf16Of(text->text);
            // The cursor is a byte range of the UTF-8 text; the caret goes to its end.
            const Value* cursor = preedit ? item.Member("cursor") : nullptr;
            // Only the end of the range is used. A missing cursor, or a literal such as null,
            // leaves the default of HeadlessImeInput in place.
            if (cursor && cursor->kind == Value::kArray && cursor->items.size() == 2)
                step.ime.cursor = Utf16Offset(text->text, cursor->items[1].number);
            else if (cursor && cursor->kind != Value::kLiteral)
                return fail("a cursor that is not a [start, end] pair");
        }
        else if (kind == "FocusGained" || kind == "FocusLost")
        {
            QvxInputEvent event;
            event.type = kind == "FocusGained" ? QvxInputEvent::kSetFocus : QvxInputEvent::kKillFocus;
            event.focus = QvxInputEvent::Focus{{0, 0, 0, 0}};
            push(event);
        }
        else
            return fail("unknown event");
    }
    return true;
}

// Runs the full step parse and keeps only the player events. *frames stays empty if that parse
// fails.
bool ParseConformanceInput(const std::string& json, std::vector<std::vector<QvxInputEvent>>* frames,
                           std::string* error)
{
    frames->clear();
    std::vector<std::vector<ConformanceStep>> steps;
    if (!ParseConformanceSteps(json, &steps, error))
        return false;
    for (const std::vector<ConformanceStep>& frame : steps)
    {
        // A group is added even when its frame holds nothing but clipboard steps, so the group
        // numbers match those of ParseConformanceSteps.
        frames->emplace_back();
        for (const ConformanceStep& step : frame)
            if (!step.setsClipboard)
                frames->back().push_back(step.Event());
    }
    return true;
}

// Meant to be called for one step after another in recorded order. A clipboard step only changes
// the clipboard and runs none of the input and action processing below.
void PlayConformanceStep(QvxMovieRoot* root, const ConformanceStep& step)
{
    if (step.setsClipboard)
    {
        // The clipboard the text fields of the movie cut, copy and paste with.
        if (QvxState* state = root->FetchState(kQvxStateClipboard))
        {
            // The cast relies on kQvxStateClipboard naming a QvxClipboardState. The length is
            // passed along, so the text may contain null units.
            static_cast<QvxClipboardState*>(state)->SetText(step.clipboardText.data(),
                                                            uint32_t(step.clipboardText.size()));
            // Pairs with the FetchState above and is reached only when that returned a state.
            // Without one the clipboard text is dropped silently.
            state->Release();
        }
        return;
    }
    // The processing calls follow for each single event, not once per frame, so a step finds the
    // movie as the actions of the step before it left it.
    root->HandleEvent(step.Event());
    root->BeginTimedScriptRun();
    root->ProcessInput();
    root->DoActions();
    root->ProcessUnloadQueue();
    // A frame's end drops the tab orders it built: scripts that changed tab stops in a
    // handler are seen by the next Tab.
    root->ResetTabLists();
}
