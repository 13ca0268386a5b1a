#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// The messages between Palisar and its pages are small flat JSON objects:
// Palisar writes the state of a screen and pings, a page writes pongs and
// acknowledgements. Both sides are written here, without a library, so
// that every size stays bounded and nothing a page sends is trusted
// further than these few lines of grammar.

// Builds one object, member by member, in the order given. Strings are
// written as valid UTF-8 whatever they hold: a byte sequence that is not
// UTF-8 becomes U+FFFD, since a browser drops the whole connection over a
// text message that is not.
class JsonWriter
{
public:
    JsonWriter& Add(const char* key, const std::string& value);
    JsonWriter& Add(const char* key, const char* value);
    JsonWriter& Add(const char* key, long long value);
    JsonWriter& Add(const char* key, int value) { return Add(key, static_cast<long long>(value)); }
    JsonWriter& Add(const char* key, bool value);
    // The object, closed.
    std::string Text() const { return m_text + "}"; }

private:
    void Key(const char* key);
    std::string m_text = "{";
};

// `text` as a JSON string, quotes included.
std::string JsonQuoted(const std::string& text);

// One member's value as a page sent it.
struct JsonValue
{
    enum Kind
    {
        String,
        Number,
        Bool,
        Null
    };
    Kind kind = Null;
    std::string text;      // String: UTF-8, escapes resolved
    double number = 0;     // Number
    bool boolean = false;  // Bool
};

// What a message from a page may be at most.
struct JsonLimits
{
    std::size_t bytes = 4096;  // the whole message
    std::size_t members = 16;
    std::size_t keyBytes = 32;
    std::size_t stringBytes = 256;  // a string value, after its escapes
    std::size_t numberChars = 32;
};

// Reads one flat object: members whose values are strings, numbers, true,
// false or null, with blanks around as JSON allows. Nothing for anything
// else: a nested value, a member named twice, broken UTF-8 or escapes, a
// lone surrogate, text after the object, or anything past the limits.
std::optional<std::map<std::string, JsonValue>> ParseFlatJson(const char* data, std::size_t size,
                                                              const JsonLimits& limits = {});
