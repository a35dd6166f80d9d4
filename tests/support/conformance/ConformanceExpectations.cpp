/*
 * Reads a conformance folder's settings from TOML text and judges a movie's trace lines against
 * the expected ones. ParseConformanceSettings runs a small TOML reader that hands over one
 * assignment at a time, and its callback checks the values it uses and stores them in the
 * settings. SplitTraceLines cuts output into lines, and CompareTraceLines pairs them by index up
 * to the first pair that does not match. The comparison compiles the number patterns again without
 * catching errors, so settings have to pass the parser first.
 */
#include "tests/support/conformance/ConformanceExpectations.h"

#include <cmath>
#include <cstdlib>
#include <regex>
#include <utility>

namespace {

// A TOML value of the kinds the folders use. Inline tables keep their entries in order.
struct TomlValue
{
    // Tells which of the members below was filled; the others keep their defaults. An array fills
    // items, an inline table fills entries.
    enum Kind { kNone, kNumber, kBool, kString, kArray, kTable } kind = kNone;
    double number = 0.0;
    bool boolean = false;
    std::string text;
    std::vector<TomlValue> items;
    std::vector<std::pair<std::string, TomlValue>> entries;
};

// One forward pass over the text with m_pos as the only cursor. The reading methods leave m_pos
// just behind what they consumed, or return false after Fail has set the message. Nothing rewinds
// the cursor, so a reader serves for one Read.
class TomlReader
{
public:
    explicit TomlReader(const std::string& text) : m_text(text) {}

    // Calls `onKey(table, key, value)` for every assignment; false on a syntax error.
    template <typename F>
    bool Read(F&& onKey)
    {
        // Stays empty until the first header, which is how the callback tells top-level keys from
        // those inside a table.
        std::string table;
        for (;;)
        {
            SkipSpace(true);
            if (m_pos >= m_text.size())
                return true;
            if (m_text[m_pos] == '[')
            {
                // Both header forms give just the name: [[compilers]] starts two characters in,
                // ends at the first ']' and skips two, so the table is "compilers". Repeated
                // headers of an array of tables are not told apart.
                bool array = m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '[';
                size_t start = m_pos + (array ? 2 : 1);
                size_t end = m_text.find(']', start);
                if (end == std::string::npos)
                    return Fail("unterminated table header");
                table = Trim(m_text.substr(start, end - start));
                m_pos = end + (array ? 2 : 1);
                continue;
            }
            std::string key;
            if (!ReadKey(&key))
                return false;
            TomlValue value;
            if (!ReadValue(&value))
                return false;
            onKey(table, key, value);
        }
    }

    const std::string& Error() const { return m_error; }

private:
    bool Fail(const char* what)
    {
        m_error = std::string(what) + " at offset " + std::to_string(m_pos);
        return false;
    }

    static std::string Trim(const std::string& s)
    {
        size_t b = s.find_first_not_of(" \t");
        size_t e = s.find_last_not_of(" \t");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    }

    // Skips blanks and comments; newlines too when `lines` is set.
    void SkipSpace(bool lines)
    {
        while (m_pos < m_text.size())
        {
            char c = m_text[m_pos];
            if (c == '#')
            {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || (lines && c == '\n'))
                ++m_pos;
            else
                break;
        }
    }

    // Joins a key into one flat string and consumes the '=' behind it. Dots stay, blanks and
    // quotes go, so image_comparisons."output.01a".trigger becomes
    // image_comparisons.output.01a.trigger. A newline before the '=' is an error, which refuses a
    // line such as num_frames on its own.
    bool ReadKey(std::string* key)
    {
        while (m_pos < m_text.size() && m_text[m_pos] != '=')
        {
            char c = m_text[m_pos];
            if (c == '"')
            {
                TomlValue part;
                if (!ReadString(&part))
                    return false;
                *key += part.text;
                continue;
            }
            if (c == '\n')
                return Fail("key without a value");
            if (c != ' ' && c != '\t')
                *key += c;
            ++m_pos;
        }
        if (m_pos >= m_text.size())
            return Fail("key without a value");
        ++m_pos;
        return true;
    }

    // Expects m_pos on the opening quote, which also decides the closing one and whether escapes
    // count.
    bool ReadString(TomlValue* out)
    {
        char quote = m_text[m_pos++];
        out->kind = TomlValue::kString;
        while (m_pos < m_text.size() && m_text[m_pos] != quote)
        {
            char c = m_text[m_pos++];
            if (c == '\n')
                return Fail("unterminated string");
            // A single-quoted string keeps its backslashes, while in a double-quoted one \\d
            // becomes \d, the form a regular expression needs.
            if (c == '\\' && quote == '"' && m_pos < m_text.size())
            {
                char e = m_text[m_pos++];
                switch (e)
                {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                default: c = e; break;  // \\ and \" stand for themselves
                }
            }
            out->text += c;
        }
        if (m_pos >= m_text.size())
            return Fail("unterminated string");
        ++m_pos;
        return true;
    }

    // Reads one value of any supported kind, calling itself for the contents of arrays and inline
    // tables. Whatever follows the value on the line is left for the caller.
    bool ReadValue(TomlValue* out)
    {
        SkipSpace(false);
        if (m_pos >= m_text.size())
            return Fail("missing value");
        char c = m_text[m_pos];
        if (c == '"' || c == '\'')
            return ReadString(out);
        if (c == '[' || c == '{')
        {
            bool table = c == '{';
            char close = table ? '}' : ']';
            out->kind = table ? TomlValue::kTable : TomlValue::kArray;
            ++m_pos;
            for (;;)
            {
                SkipSpace(true);
                if (m_pos >= m_text.size())
                    return Fail("unterminated array or table");
                if (m_text[m_pos] == close)
                {
                    ++m_pos;
                    return true;
                }
                // Commas are skipped wherever an item could start, so a trailing comma before the
                // closing bracket is accepted.
                if (m_text[m_pos] == ',')
                {
                    ++m_pos;
                    continue;
                }
                if (table)
                {
                    std::string key;
                    if (!ReadKey(&key))
                        return false;
                    // The entry is appended first and then filled in place. The nested call grows
                    // only the new value's own vectors, so the pointer to it stays valid.
                    out->entries.emplace_back(key, TomlValue());
                    if (!ReadValue(&out->entries.back().second))
                        return false;
                }
                else
                {
                    out->items.emplace_back();
                    if (!ReadValue(&out->items.back()))
                        return false;
                }
            }
        }
        size_t start = m_pos;
        // A bare word ends at a blank, a comma, a closing bracket or a comment, so in { width =
        // 1100, height = 800 } the first word is 1100 without its comma.
        while (m_pos < m_text.size() && std::string(" \t\r\n,]}#").find(m_text[m_pos]) == std::string::npos)
            ++m_pos;
        std::string word = m_text.substr(start, m_pos - start);
        if (word == "true" || word == "false")
        {
            out->kind = TomlValue::kBool;
            out->boolean = word == "true";
            return true;
        }
        // Digit separators are dropped because strtod would stop at them: 67_108_864 is read as
        // 67108864.
        std::string digits;
        for (char d : word)
            if (d != '_')
                digits += d;
        char* end = nullptr;
        out->number = std::strtod(digits.c_str(), &end);
        // The empty check matters: for an empty string strtod leaves end on the terminator, which
        // would otherwise pass as a fully read number.
        if (digits.empty() || *end != '\0')
            return Fail("unreadable value");
        out->kind = TomlValue::kNumber;
        return true;
    }

    // Held by reference, so the text must outlive the reader.
    const std::string& m_text;
    size_t m_pos = 0;
    std::string m_error;
};

// True only when the whole text, apart from spaces around it, is one number. Besides decimals it
// takes the spellings NaN, Infinity and -Infinity. A decimal too large for a double, such as
// 1e999, is refused by the isfinite test. On false, *out may still have been written.
bool ParseNumber(const std::string& text, double* out)
{
    size_t b = text.find_first_not_of(' ');
    if (b == std::string::npos)
        return false;
    std::string s = text.substr(b);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s == "NaN")
    {
        *out = NAN;
        return true;
    }
    if (s == "Infinity" || s == "-Infinity")
    {
        *out = s[0] == '-' ? -INFINITY : INFINITY;
        return true;
    }
    char* end = nullptr;
    *out = std::strtod(s.c_str(), &end);
    // strtod also reads "nan", "inf" and hex forms; a trace line holding those is text.
    return end == s.c_str() + s.size() && std::isfinite(*out) &&
           s.find_first_of("xXnNiI") == std::string::npos;
}

// Within epsilon of each other (an absolute bound: the folders give it in the unit of
// the traced values).
bool Close(double a, double b, double epsilon)
{
    // NaN matches only NaN; without this test the comparison below would fail even for two NaNs.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // The equality test is needed for infinities: Infinity minus Infinity is NaN, which is never
    // within epsilon.
    return a == b || std::fabs(a - b) <= epsilon;
}

// The line with every captured number of `pattern` replaced by a mark, and the numbers.
bool Skeleton(const std::string& line, const std::regex& pattern, std::string* skeleton, std::vector<double>* numbers)
{
    // End of the part of the line already carried into the skeleton. With the pattern (\d+\.\d+),
    // "sin: 0.5" becomes "sin: " plus the mark, and numbers holds 0.5.
    size_t copied = 0;
    for (std::sregex_iterator it(line.begin(), line.end(), pattern), end; it != end; ++it)
    {
        const std::smatch& m = *it;
        // A pattern without groups counts its whole match as the number; otherwise only the groups
        // do, and the rest of the match must agree as text.
        size_t first = m.size() > 1 ? 1 : 0;
        for (size_t g = first; g < m.size(); ++g)
        {
            if (!m[g].matched)
                continue;
            size_t at = size_t(m.position(g));
            // A group nested in or overlapping one already replaced is skipped, so no part of the
            // line is counted twice.
            if (at < copied)
                continue;
            double value = 0.0;
            // One capture that is not a number makes the pattern unusable for this line.
            if (!ParseNumber(m.str(g), &value))
                return false;
            skeleton->append(line, copied, at - copied);
            skeleton->push_back('\x01');
            numbers->push_back(value);
            copied = at + size_t(m.length(g));
        }
    }
    skeleton->append(line, copied, std::string::npos);
    return true;
}

// Tries the cheapest rule first: equal text, then the line as one bare number, then the patterns
// one by one. Without approximations only equal text matches.
bool LinesMatch(const std::string& expected, const std::string& actual, const ConformanceSettings& settings,
                const std::vector<std::regex>& patterns)
{
    if (expected == actual)
        return true;
    if (!settings.approximate)
        return false;
    double a = 0.0, b = 0.0;
    // When both lines are numbers this answer is final, and the patterns are not asked.
    if (settings.bareNumbers && ParseNumber(expected, &a) && ParseNumber(actual, &b))
        return Close(a, b, settings.epsilon);
    for (const std::regex& pattern : patterns)
    {
        // A single pattern has to explain all differences of the line: the skeletons must be
        // equal, the counts of numbers too, and each pair must be within epsilon. Differences
        // split over two patterns do not match.
        std::string se, sa;
        std::vector<double> ne, na;
        if (!Skeleton(expected, pattern, &se, &ne) || !Skeleton(actual, pattern, &sa, &na))
            continue;
        if (ne.empty() || se != sa || ne.size() != na.size())
            continue;
        bool close = true;
        for (size_t i = 0; i < ne.size() && close; ++i)
            close = Close(ne[i], na[i], settings.epsilon);
        if (close)
            return true;
    }
    return false;
}

}  // namespace

// Resets *out, then fills it while reading. On false it may hold some of the values, so callers
// should use it only after true. The error pointer may be null.
bool ParseConformanceSettings(const std::string& toml, ConformanceSettings* out, std::string* error)
{
    *out = ConformanceSettings();
    std::string problem;
    // Keeps only the first problem and lets the reading go on; a syntax error met later replaces
    // it.
    auto wrongKind = [&problem](const std::string& key) {
        if (problem.empty())
            problem = "unexpected value for " + key;
    };
    // Accepts 0 to 1000000 and drops a fraction. The negated comparison also refuses NaN, and the
    // range check comes first because the conversion to unsigned is undefined outside its range.
    auto count = [](const TomlValue& v, unsigned* dst) {
        if (v.kind != TomlValue::kNumber || !(v.number >= 0.0) || v.number > 1e6)
            return false;
        *dst = unsigned(v.number);
        return true;
    };
    TomlReader reader(toml);
    bool ok = reader.Read([&](const std::string& table, const std::string& key, const TomlValue& value) {
        if (table.empty() && key == "num_frames")
        {
            if (!count(value, &out->numFrames))
                wrongKind(key);
        }
        else if (table.empty() && key == "num_ticks")
        {
            if (!count(value, &out->numTicks))
                wrongKind(key);
        }
        else if (table == "approximations")
        {
            // Any key in this table switches approximation on; with no epsilon given it stays 0,
            // so numbers must then be equal in value, though not in spelling.
            out->approximate = true;
            if (key == "epsilon")
            {
                if (value.kind != TomlValue::kNumber)
                    wrongKind(key);
                out->epsilon = value.number;
            }
            else if (key == "bare_numbers")
            {
                if (value.kind != TomlValue::kBool)
                    wrongKind(key);
                out->bareNumbers = value.boolean;
            }
            else if (key == "number_patterns")
            {
                if (value.kind != TomlValue::kArray)
                    wrongKind(key);
                for (const TomlValue& item : value.items)
                {
                    if (item.kind != TomlValue::kString)
                        wrongKind(key);
                    out->numberPatterns.push_back(item.text);
                }
            }
        }
        else if (table == "player_options" && key == "viewport_dimensions")
        {
            if (value.kind != TomlValue::kTable)
                wrongKind(key);
            for (const auto& [name, v] : value.entries)
            {
                // The name is tested before count runs, so a good width is stored here and then
                // simply matches none of the remaining branches.
                if (name == "width" && !count(v, &out->viewportWidth))
                    wrongKind(key);
                else if (name == "height" && !count(v, &out->viewportHeight))
                    wrongKind(key);
                else if (name == "scale_factor")
                {
                    if (v.kind != TomlValue::kNumber || !(v.number > 0.0))
                        wrongKind(key);
                    out->viewportScale = v.number;
                }
            }
            out->hasViewport = true;
        }
        else if (table == "player_options" && key == "max_execution_duration")
        {
            // Stays 0 for a value that is neither number nor table, so a string such as "3s" is
            // refused by the range check below. A table adds its parts: secs 0 and nanos 250000000
            // give 0.25.
            double seconds = 0.0;
            if (value.kind == TomlValue::kNumber)
                seconds = value.number;
            else if (value.kind == TomlValue::kTable)
            {
                for (const auto& [name, v] : value.entries)
                {
                    if (v.kind != TomlValue::kNumber || !(v.number >= 0.0))
                        wrongKind(key);
                    else if (name == "secs")
                        seconds += v.number;
                    else if (name == "nanos")
                        seconds += v.number / 1e9;
                    else
                        wrongKind(key);
                }
            }
            if (!(seconds > 0.0) || seconds > 1e6)
                wrongKind(key);
            else
                out->maxExecutionDuration = seconds;
        }
        else if (table == "player_options" && key == "memory_ceiling")
        {
            // Whole bytes, at least a mebibyte (a movie's first frame needs that much)
            // and within what a 64-bit heap can mean.
            if (value.kind != TomlValue::kNumber || !(value.number >= double(1 << 20)) || value.number > 0x1p52 ||
                value.number != double(uint64_t(value.number)))
                wrongKind(key);
            else
                out->memoryCeiling = uint64_t(value.number);
        }
    });
    if (!ok)
        problem = reader.Error();
    if (problem.empty())
    {
        for (const std::string& pattern : out->numberPatterns)
        {
            // std::regex reports a bad pattern only by throwing.
            try
            {
                // Compiled only to test it, with the same syntax flag CompareTraceLines uses, so a
                // pattern accepted here can be built there.
                std::regex check(pattern, std::regex::ECMAScript);
            }
            catch (const std::regex_error&)
            {
                problem = "bad number pattern " + pattern;
            }
        }
    }
    if (!problem.empty())
    {
        if (error)
            *error = problem;
        return false;
    }
    return true;
}

// An empty text gives no lines. A newline ends a line and does not open another, so "a\nb\n" gives
// two lines, while "a\n\n" gives "a" and an empty line.
std::vector<std::string> SplitTraceLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        size_t stop = end == std::string::npos ? text.size() : end;
        size_t len = stop - start;
        // The length test keeps an empty line from looking at the character before its own start.
        // A '\r' is dropped only in front of a newline, not at the end of the text.
        if (end != std::string::npos && len > 0 && text[stop - 1] == '\r')
            --len;
        lines.push_back(text.substr(start, len));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

TraceComparison CompareTraceLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                                  const ConformanceSettings& settings)
{
    // Compiled once per call, not once per line, since building a regex is costly.
    std::vector<std::regex> patterns;
    for (const std::string& p : settings.numberPatterns)
        patterns.emplace_back(p, std::regex::ECMAScript);
    TraceComparison result;
    // The longer side sets the count, so an extra or a missing line is a difference too. Two empty
    // lists pass.
    size_t n = std::max(expected.size(), actual.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (i < expected.size() && i < actual.size() && LinesMatch(expected[i], actual[i], settings, patterns))
            continue;
        result.line = i;
        result.expected = i < expected.size() ? expected[i] : "<missing>";
        result.actual = i < actual.size() ? actual[i] : "<missing>";
        return result;
    }
    result.pass = true;
    return result;
}
