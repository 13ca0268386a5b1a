/*
 * Reads and writes flat JSON objects, with one UTF-8 check serving both directions. Incoming text
 * goes through a single-pass reader that gives up at the first byte that breaks the grammar or a
 * limit, so a caller gets either the whole map or nothing. Outgoing text is more lenient: broken
 * UTF-8 is replaced rather than refused. The writer keeps its object open while members are added,
 * and the closing brace appears only in the copy handed out.
 */
#include "web/WebJson.h"

#include <charconv>
#include <cstdint>

namespace
{

// The length of the UTF-8 sequence at `at` (1-4), or 0 when it is not
// one: a stray continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF or a sequence cut short.
std::size_t Utf8Length(const unsigned char* at, std::size_t left)
{
    const unsigned char c = at[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    uint32_t point = 0;
    // C0 and C1 are missing from the ranges because they could only begin an overlong form of an
    // ASCII character.
    if (c >= 0xC2 && c <= 0xDF)
    {
        length = 2;
        point = c & 0x1F;
    }
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        point = c & 0x0F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        point = c & 0x07;
    }
    else
        return 0;
    // Tested before the loop, which would otherwise read continuation bytes beyond the end of the
    // buffer.
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
    {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (at[i] & 0x3F);
    }
    // The lead byte alone does not rule these out. E0 80 AF decodes to 0x2F, below 0x800, so it is
    // overlong; F4 90 80 80 decodes to 0x110000, just past the last code point.
    if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

// Writes a code point in the shortest form: U+20AC becomes E2 82 AC. It checks nothing itself;
// Escape has already refused lone surrogates, and a joined pair cannot exceed U+10FFFF.
void AppendUtf8(std::string& out, uint32_t point)
{
    if (point < 0x80)
        out += static_cast<char>(point);
    else if (point < 0x800)
    {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    else if (point < 0x10000)
    {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// A cursor over the caller's bytes, which are not copied; the bytes and the limits must outlive
// it. The methods move the cursor past what they accept. After a failure it may stand in the
// middle of a token, so the failure has to end the whole parse, as Object does.
class Reader
{
public:
    Reader(const char* data, std::size_t size, const JsonLimits& limits)
        : m_at(reinterpret_cast<const unsigned char*>(data)), m_end(m_at + size), m_limits(limits)
    {}

    std::optional<std::map<std::string, JsonValue>> Object()
    {
        std::map<std::string, JsonValue> members;
        Blanks();
        if (!Take('{'))
            return std::nullopt;
        Blanks();
        if (!Take('}'))
        {
            // Each round reads one member. After a comma the next thing must be a key, so a
            // trailing comma as in {"a":1,} is refused.
            for (;;)
            {
                std::string key;
                JsonValue value;
                Blanks();
                if (!String(m_limits.keyBytes, &key))
                    return std::nullopt;
                Blanks();
                if (!Take(':'))
                    return std::nullopt;
                Blanks();
                if (!Value(&value))
                    return std::nullopt;
                // The count is tested before inserting: with a limit of 16, the seventeenth member
                // fails. emplace reports false for a key already present, which refuses duplicates
                // instead of letting one of them win.
                if (members.size() == m_limits.members || !members.emplace(key, value).second)
                    return std::nullopt;
                Blanks();
                if (Take('}'))
                    break;
                if (!Take(','))
                    return std::nullopt;
            }
        }
        Blanks();
        // Only blanks may follow the closing brace.
        if (m_at != m_end)
            return std::nullopt;
        return members;
    }

private:
    bool Take(char c)
    {
        if (m_at == m_end || *m_at != static_cast<unsigned char>(c))
            return false;
        ++m_at;
        return true;
    }

    // Moves the cursor only on a full match. It does not look at what follows: in "truex" the x is
    // left over, and Object refuses it because it is neither a comma nor a closing brace.
    bool Word(const char* word)
    {
        const unsigned char* at = m_at;
        for (const char* w = word; *w; ++w, ++at)
            if (at == m_end || *at != static_cast<unsigned char>(*w))
                return false;
        m_at = at;
        return true;
    }

    void Blanks()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    // Picks the kind from the first byte. The value must be freshly constructed, since the "false"
    // case leaves the boolean at its default. Anything unrecognised, including a nested object or
    // array, is tried as a number and fails there.
    bool Value(JsonValue* value)
    {
        if (m_at == m_end)
            return false;
        switch (*m_at)
        {
            case '"':
                value->kind = JsonValue::String;
                return String(m_limits.stringBytes, &value->text);
            case 't':
                value->kind = JsonValue::Bool;
                value->boolean = true;
                return Word("true");
            case 'f': value->kind = JsonValue::Bool; return Word("false");
            case 'n': value->kind = JsonValue::Null; return Word("null");
            default: value->kind = JsonValue::Number; return Number(&value->number);
        }
    }

    bool Digits()
    {
        if (m_at == m_end || *m_at < '0' || *m_at > '9')
            return false;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return true;
    }

    // JSON's grammar exactly (no '+', no leading zeros, no bare '.'), then
    // the value read without the locale, which a toolkit may have set.
    bool Number(double* number)
    {
        const unsigned char* start = m_at;
        Take('-');
        // After a leading zero no more digits are taken, so "01" reads as 0 and the leftover 1
        // makes Object fail.
        if (Take('0'))
        {}
        else if (!Digits())
            return false;
        // A point needs at least one digit after it: "1." is refused.
        if (Take('.') && !Digits())
            return false;
        if (Take('e') || Take('E'))
        {
            if (!Take('+'))
                Take('-');
            if (!Digits())
                return false;
        }
        // Counts the sign, point and exponent as well as the digits, and comes before the
        // conversion.
        if (static_cast<std::size_t>(m_at - start) > m_limits.numberChars)
            return false;
        const char* first = reinterpret_cast<const char*>(start);
        const char* last = reinterpret_cast<const char*>(m_at);
        const auto read = std::from_chars(first, last, *number);
        // A number out of a double's range, such as 1e999, sets an error here and is refused
        // instead of turning into infinity.
        return read.ec == std::errc() && read.ptr == last;
    }

    bool Hex4(uint32_t* value)
    {
        // All four digits must be there before the loop, which advances without testing for the
        // end.
        if (m_end - m_at < 4)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
        {
            const unsigned char c = *m_at++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= c - '0';
            else if (c >= 'a' && c <= 'f')
                v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v |= c - 'A' + 10;
            else
                return false;
        }
        *value = v;
        return true;
    }

    // Called with the cursor just past the backslash. Appends the character meant, already
    // decoded, to the output.
    bool Escape(std::string* out)
    {
        if (m_at == m_end)
            return false;
        const unsigned char c = *m_at++;
        switch (c)
        {
            case '"': *out += '"'; return true;
            case '\\': *out += '\\'; return true;
            case '/': *out += '/'; return true;
            case 'b': *out += '\b'; return true;
            case 'f': *out += '\f'; return true;
            case 'n': *out += '\n'; return true;
            case 'r': *out += '\r'; return true;
            case 't': *out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        uint32_t point = 0;
        if (!Hex4(&point))
            return false;
        // A low surrogate is valid only as the second half of a pair, which the next step
        // consumes.
        if (point >= 0xDC00 && point <= 0xDFFF)
            return false;
        if (point >= 0xD800 && point <= 0xDBFF)
        {
            uint32_t low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(*out, point);
        return true;
    }

    bool String(std::size_t limit, std::string* out)
    {
        if (!Take('"'))
            return false;
        out->clear();
        for (;;)
        {
            if (m_at == m_end)
                return false;
            const unsigned char c = *m_at;
            if (c == '"')
            {
                ++m_at;
                return true;
            }
            // JSON allows control characters inside a string only as escapes.
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                ++m_at;
                if (!Escape(out))
                    return false;
            }
            else
            {
                const std::size_t length = Utf8Length(m_at, static_cast<std::size_t>(m_end - m_at));
                if (length == 0)
                    return false;
                out->append(reinterpret_cast<const char*>(m_at), length);
                m_at += length;
            }
            if (out->size() > limit)
                return false;
        }
    }

    const unsigned char* m_at;
    const unsigned char* const m_end;
    const JsonLimits& m_limits;
};

}  // namespace

std::string JsonQuoted(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    while (at != end)
    {
        const unsigned char c = *at;
        const std::size_t length = Utf8Length(at, static_cast<std::size_t>(end - at));
        if (length == 0)
        {
            // U+FFFD in UTF-8. Only one byte is skipped, so that a valid character right after the
            // broken one is still found; a sequence cut short after E2 82 therefore gives two
            // replacements.
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F)
        {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        else
            out.append(reinterpret_cast<const char*>(at), length);
        at += length;
    }
    return out + "\"";
}

void JsonWriter::Key(const char* key)
{
    // The text starts as "{" alone, so a length above one means a member is already there and a
    // comma is due.
    if (m_text.size() > 1)
        m_text += ',';
    m_text += JsonQuoted(key);
    m_text += ':';
}

JsonWriter& JsonWriter::Add(const char* key, const std::string& value)
{
    Key(key);
    m_text += JsonQuoted(value);
    return *this;
}

JsonWriter& JsonWriter::Add(const char* key, const char* value)
{
    // Without this overload a string literal would pick the bool one, as a pointer converts to
    // bool in preference to std::string.
    return Add(key, std::string(value));
}

JsonWriter& JsonWriter::Add(const char* key, long long value)
{
    Key(key);
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Add(const char* key, bool value)
{
    Key(key);
    m_text += value ? "true" : "false";
    return *this;
}

std::optional<std::map<std::string, JsonValue>> ParseFlatJson(const char* data, std::size_t size,
                                                              const JsonLimits& limits)
{
    // An oversized message is refused before any of it is read.
    if (size > limits.bytes)
        return std::nullopt;
    return Reader(data, size, limits).Object();
}
