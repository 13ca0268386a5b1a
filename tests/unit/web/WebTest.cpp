// The station server's rules, without a network: the JSON both sides
// speak, the query, the token, and what each request head is answered.

#include "web/WebJson.h"
#include "web/WebRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Checks the text handling and the request decisions of a web server by calling the functions
// directly with literal input, so no socket is opened. The early tests pin JSON writing and strict
// reading of flat objects, then the query, secret, host and origin checks each get tests of their
// own. The last tests hand a whole request head and a policy to JudgeRequest and compare the
// verdict's kind, status and station. Most tests walk a table of inputs and expected results and
// print the input or a label on failure. The small builders near the end start from a head that is
// accepted, so a case can spoil one field and show the answer to that alone.
TEST(WebJson, WriterEscapesWhatJsonNeedsAndNothingElse)
{
    // The expected text includes the surrounding quotes. Bytes that are not valid UTF-8 become
    // U+FFFD one for one, never one per broken sequence: the two bytes left of a cut three-byte
    // character give two replacements. In the Latin-1 row 0xE9 looks like the start of a longer
    // sequence, yet the t after it must survive. Text holding a NUL is built with an explicit
    // length, since a plain literal would stop there.
    const struct
    {
        std::string text;
        std::string json;
    } cases[] = {
        {"Stand by", "\"Stand by\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},             // quote and backslash escaped
        {"Line 1\nLine 2", "\"Line 1\\nLine 2\""},  // a line break stays one
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},  // control characters
        {std::string("a\0b", 3), "\"a\\u0000b\""},  // a NUL does not end the text
        {"</script><b>", "\"</script><b>\""},       // markup is text to the page, not escaped
        {"Caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAD",
         "\"Caf\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAD\""},
        {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\""},                // Latin-1 bytes: U+FFFD each
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong '/'
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xF4\x90\x80\x80",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
        {"ab\xE2\x80", "\"ab\xEF\xBF\xBD\xEF\xBF\xBD\""},          // cut short at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonQuoted(c.text), c.json) << c.text;
}

// Members come out in the order they were added, without blanks, and numbers and booleans stay
// unquoted.
TEST(WebJson, WriterBuildsAnObjectInOrder)
{
    EXPECT_EQ(JsonWriter().Text(), "{}");
    // A string literal converts to bool more readily than to a string class, so the writer needs
    // an overload that catches it; without one, "state" would be written as true. The 12LL covers
    // the wider integer type beside the plain int.
    EXPECT_EQ(
        JsonWriter().Add("t", "state").Add("id", 5).Add("shown", true).Add("age", 12LL).Text(),
        "{\"t\":\"state\",\"id\":5,\"shown\":true,\"age\":12}");
    EXPECT_EQ(JsonWriter().Add("id", -1).Add("shown", false).Text(), "{\"id\":-1,\"shown\":false}");
}

// The round trip ties both halves together: a change to the escapes on one side that the other
// does not follow fails here.
TEST(WebJson, WhatTheWriterWritesTheReaderReads)
{
    // The literal has 16 bytes, so the length 17 takes in its terminating NUL as well. The text
    // must therefore come back with a NUL at its end, beside the quote, backslash, line break,
    // control character and multi-byte characters.
    const std::string text = std::string("a\"\\\n\x01 \xC3\xA9 \xF0\x9F\x8E\xAD </", 17);
    const std::string json = JsonWriter().Add("t", text).Add("n", 42).Text();
    const auto members = ParseFlatJson(json.data(), json.size());
    // Stops the test on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(members);
    EXPECT_EQ(members->at("t").text, text);
    EXPECT_EQ(members->at("n").number, 42);
}

TEST(WebJson, ReaderTakesFlatObjects)
{
    const struct
    {
        const char* json;
        const char* key;
        JsonValue::Kind kind;
        double number;
        const char* text;
    } cases[] = {
        {"{\"t\":\"pong\"}", "t", JsonValue::String, 0, "pong"},
        {" {\n\t\"id\" : 5 } \r\n", "id", JsonValue::Number, 5,
         ""},  // blanks anywhere JSON has them
        {"{\"id\":-0.5e1}", "id", JsonValue::Number, -5, ""},
        {"{\"id\":1E2}", "id", JsonValue::Number, 100, ""},
        {"{\"a\":true}", "a", JsonValue::Bool, 0, ""},
        {"{\"a\":null}", "a", JsonValue::Null, 0, ""},
        {"{\"s\":\"\\u00e9\\ud83c\\udfad\\n\\/\"}", "s", JsonValue::String, 0,
         "\xC3\xA9\xF0\x9F\x8E\xAD\n/"},  // escapes, a surrogate pair
        {"{\"s\":\"\xC3\xA9\"}", "s", JsonValue::String, 0, "\xC3\xA9"},  // raw UTF-8
    };
    for (const auto& c : cases)
    {
        const auto members = ParseFlatJson(c.json, std::strlen(c.json));
        ASSERT_TRUE(members) << c.json;
        const JsonValue& value = members->at(c.key);
        EXPECT_EQ(value.kind, c.kind) << c.json;
        if (c.kind == JsonValue::Number)
        {
            EXPECT_EQ(value.number, c.number) << c.json;
        }
        if (c.kind == JsonValue::String)
        {
            EXPECT_EQ(value.text, c.text) << c.json;
        }
    }
    // An object without members is a success with an empty result, which callers can tell apart
    // from a refusal.
    const auto empty = ParseFlatJson("{}", 2);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

// A refusal is a result that tests false, with no partial members handed out. The limits are tried
// apart from the syntax table, since their inputs are built at run time.
TEST(WebJson, ReaderRefusesAnythingElse)
{
    // This and the next string sit on either side of the limit: 256 characters are read, 257 are
    // refused.
    const std::string tooLongString = "{\"s\":\"" + std::string(257, 'x') + "\"}";
    const std::string longestString = "{\"s\":\"" + std::string(256, 'x') + "\"}";
    // Builds 17 short members, k0 to k16, with a comma before each but the first. The names
    // differ, so the refusal cannot come from a repeated key, and the whole text is just 127
    // bytes, shorter than the longest string accepted below.
    std::string manyMembers = "{";
    for (int i = 0; i < 17; ++i)
        manyMembers += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":1";
    manyMembers += "}";
    const std::string huge = "{\"s\":\"" + std::string(5000, ' ') + "\"}";
    const char* cases[] = {
        "",
        "[]",  // not an object
        "\"pong\"",
        "{\"t\":{\"a\":1}}",  // nested object
        "{\"t\":[1]}",        // nested array
        "{\"t\":1,\"t\":2}",  // a member twice
        "{\"t\":1,}",         // trailing comma
        "{\"t\" 1}",
        "{t:1}",  // a key without quotes
        "{'t':1}",
        "{\"t\":1} x",  // text after the object
        "{\"t\":1}{}",
        "{\"t\":01}",  // leading zero
        "{\"t\":+1}",
        "{\"t\":.5}",
        "{\"t\":1.}",
        "{\"t\":1e}",
        "{\"t\":-}",
        "{\"t\":NaN}",
        "{\"t\":tru}",
        "{\"t\":\"a\nb\"}",   // a raw control character in a string
        "{\"t\":\"\\x41\"}",  // no such escape
        "{\"t\":\"\\u12\"}",
        "{\"t\":\"\\ud83c\"}",   // a lone high surrogate
        "{\"t\":\"\\udfad\"}",   // a lone low surrogate
        "{\"t\":\"\xE9\"}",      // Latin-1, not UTF-8
        "{\"t\":\"\xC0\xAF\"}",  // overlong
        "{\"t\":\"abc",          // unterminated
        "{\"t\":\"abc\"",
        "{\"t\":1e999999}",                            // out of range
        "{\"t\":1234567890123456789012345678901234}",  // more digits than a number has here
    };
    // The length comes from strlen, so input with a NUL in it cannot go in this table and is tried
    // separately below.
    for (const char* json : cases)
        EXPECT_FALSE(ParseFlatJson(json, std::strlen(json))) << json;
    // The object is 7 bytes and the length 8 passes the NUL too. The reader must go by the given
    // length and treat that byte as text after the object.
    EXPECT_FALSE(ParseFlatJson("{\"t\":1}\0", 8)) << "a NUL after the object";
    EXPECT_FALSE(ParseFlatJson(tooLongString.data(), tooLongString.size()));
    EXPECT_TRUE(ParseFlatJson(longestString.data(), longestString.size()));
    EXPECT_FALSE(ParseFlatJson(manyMembers.data(), manyMembers.size()));
    EXPECT_FALSE(ParseFlatJson(huge.data(), huge.size())) << "over the message limit";
    const std::string longKey = "{\"" + std::string(33, 'k') + "\":1}";
    EXPECT_FALSE(ParseFlatJson(longKey.data(), longKey.size()));
}

// There are three outcomes: a value, no value because the key is not there, and no value with the
// ambiguous flag set. The flag also covers broken escapes and a decoded NUL, so a caller can
// refuse a bad query and not mistake it for a missing key. A repeat counts as ambiguous even when
// both values are equal.
TEST(WebQuery, ValuesAreDecodedAndTakenOnce)
{
    const struct
    {
        const char* query;
        const char* key;
        bool present;
        const char* value;
        bool ambiguous;
    } cases[] = {
        {"station=FOH&token=abc", "station", true, "FOH", false},
        {"station=FOH&token=abc", "token", true, "abc", false},
        {"token=a%2Bb+c%3d", "token", true, "a+b c=", false},  // %XX in either case, '+' a blank
        {"station=", "station", true, "", false},              // there, and empty
        {"station", "station", true, "", false},
        {"stations=FOH", "station", false, "", false},  // another key
        {"", "station", false, "", false},
        {"&&station=FOH&", "station", true, "FOH", false},    // empty pairs skipped
        {"st%61tion=FOH", "station", true, "FOH", false},     // the key decoded too
        {"station=A&station=B", "station", false, "", true},  // twice: refused, not guessed
        {"station=A&station=A", "station", false, "", true},
        {"token=%", "token", false, "", true},  // a broken escape
        {"token=%4", "token", false, "", true},
        {"token=%zz", "token", false, "", true},
        {"token=a%00b", "token", false, "", true},  // a NUL
    };
    for (const auto& c : cases)
    {
        // Reset for each row, so a flag set by an earlier query cannot leak into this one.
        bool ambiguous = false;
        const auto value = QueryValue(c.query, c.key, &ambiguous);
        EXPECT_EQ(value.has_value(), c.present) << c.query;
        if (value)
        {
            EXPECT_EQ(*value, c.value) << c.query;
        }
        EXPECT_EQ(ambiguous, c.ambiguous) << c.query;
    }
}

// The first argument is what was presented, the second the configured secret. Length counts as
// well as content: prefixes, repeats and a trailing NUL all fail. An empty secret matches nothing,
// not even an empty value, so it cannot serve as an open door.
TEST(WebToken, OnlyTheSecretItselfMatches)
{
    EXPECT_TRUE(SameSecret("s3cret", "s3cret"));
    EXPECT_FALSE(SameSecret("s3creT", "s3cret"));
    EXPECT_FALSE(SameSecret("s3cre", "s3cret"));         // a prefix
    EXPECT_FALSE(SameSecret("s3crets3cret", "s3cret"));  // the secret repeated
    EXPECT_FALSE(SameSecret(std::string("s3cret\0", 7), "s3cret"));
    EXPECT_FALSE(SameSecret("", "s3cret"));
    EXPECT_FALSE(SameSecret("", ""));  // no secret set is never matched
    EXPECT_FALSE(SameSecret("x", ""));
}

TEST(WebHost, LoopbackNamesAreTold)
{
    const struct
    {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost:8080", true},
        {"127.0.0.1", true},
        {"127.0.0.1:80", true},
        {"127.1.2.3:9", true},
        {"[::1]", true},
        {"[::1]:8080", true},
        {"localhost.", true},
        {"", false},
        {"evil.example", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"10.0.0.1", false},
        {"127.0.0.256", false},
        {"127.0.0", false},
        {"[::2]:80", false},
        {"[::1", false},
        {"[::1]x", false},
        {"localhost:", false},
        {"localhost:80a", false},
        {"127.0.0.1:", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

// The third argument tells whether the page is served over https: with true, an http origin is
// refused even for the same host. Scheme and host compare without regard to case, and the port
// must agree, so an origin without one does not match a host on 8080. Two empty hosts are equal
// but still do not make an own origin.
TEST(WebOrigin, OnlyThePagesOwnOriginIsOwn)
{
    EXPECT_TRUE(IsOwnOrigin("http://10.0.0.5:8080", "10.0.0.5:8080", false));
    EXPECT_TRUE(IsOwnOrigin("HTTP://Stage-PC:8080", "stage-pc:8080", false));
    EXPECT_TRUE(IsOwnOrigin("https://stage-pc", "stage-pc", true));
    EXPECT_FALSE(IsOwnOrigin("http://stage-pc", "stage-pc", true));  // the scheme counts
    EXPECT_FALSE(IsOwnOrigin("http://10.0.0.5:8081", "10.0.0.5:8080", false));
    EXPECT_FALSE(IsOwnOrigin("http://10.0.0.5", "10.0.0.5:8080", false));
    EXPECT_FALSE(IsOwnOrigin("http://evil.example", "10.0.0.5:8080", false));
    EXPECT_FALSE(IsOwnOrigin("null", "10.0.0.5:8080", false));  // a sandboxed or file page
    EXPECT_FALSE(IsOwnOrigin("http://", "", false));
}

// One row of the decision table: a label printed on failure, the two inputs of JudgeRequest, and
// the three verdict fields expected from them.
struct RequestCase
{
    const char* what;
    WebRequestHead head;
    WebPolicy policy;
    WebVerdict::Kind kind;
    int status;
    // Filled for a socket that names a station. It stays empty for refusals and for the page, even
    // when the page's query has a station in it.
    const char* station;
};

// Gives a GET that the default policy accepts when the path is "/". The host is a loopback
// address, so it passes the loopback policy too. Some callers pass c_str() of a temporary string,
// so the head must not hold on to the bare pointer.
WebRequestHead Head(const char* path, const char* query = "")
{
    WebRequestHead head;
    head.method = "GET";
    head.path = path;
    head.query = query;
    head.host = "127.0.0.1:8080";
    return head;
}

// Gives a complete socket upgrade. The origin has to stay in step with the host set in Head; if
// one changes without the other, the accepted socket cases turn into 403.
WebRequestHead Upgrade(const char* query = "station=FOH")
{
    WebRequestHead head = Head("/ws", query);
    head.upgrade = true;
    head.hasKey = true;
    head.hasOrigin = true;
    head.origin = "http://127.0.0.1:8080";
    return head;
}

// Takes the head by value, changes that copy and returns it, so a row can alter one field in place
// inside the table. The callers' lambdas must take their parameter by reference, or the change
// would be lost.
template <typename F>
WebRequestHead With(WebRequestHead head, F change)
{
    change(head);
    return head;
}

WebPolicy Token(const char* token)
{
    WebPolicy policy;
    policy.token = token;
    return policy;
}

WebPolicy Loopback()
{
    WebPolicy policy;
    policy.loopbackOnly = true;
    return policy;
}

// An empty policy asks for no token and accepts any host name. Some rows fix the order of the
// checks: a body is answered 413 although the token is missing too, and an unknown path without
// the token gives 403, not 404, so it does not reveal which paths exist. A bad station name is
// refused with 400 on the socket, after decoding, so a+b fails for its blank and a%2Fb for its
// slash; the page is served regardless.
TEST(WebRequest, EachHeadGetsItsAnswer)
{
    using K = WebVerdict::Kind;
    const RequestCase cases[] = {
        {"the page", Head("/"), {}, K::Page, 200, ""},
        {"the page of a station", Head("/", "station=FOH"), {}, K::Page, 200, ""},
        {"the page tells a bad name itself", Head("/", "station=a%20b"), {}, K::Page, 200, ""},
        {"the socket of a station", Upgrade(), {}, K::Socket, 101, "FOH"},
        {"the socket of this Palisar's screen", Upgrade(""), {}, K::Socket, 101, ""},
        {"a body is never read",
         With(Head("/"), [](auto& h) { h.hasBody = true; }),
         {},
         K::Refuse,
         413,
         ""},
        {"a body before the token is looked at", With(Upgrade(), [](auto& h) { h.hasBody = true; }),
         Token("t"), K::Refuse, 413, ""},
        {"POST", With(Head("/"), [](auto& h) { h.method = "POST"; }), {}, K::Refuse, 405, ""},
        {"HEAD", With(Head("/"), [](auto& h) { h.method = "HEAD"; }), {}, K::Refuse, 405, ""},
        {"a query too long", Head("/", std::string(1025, 'a').c_str()), {}, K::Refuse, 400, ""},
        {"no token", Head("/"), Token("s3cret"), K::Refuse, 403, ""},
        {"a wrong token", Head("/", "token=s3creT"), Token("s3cret"), K::Refuse, 403, ""},
        {"the token twice", Head("/", "token=s3cret&token=s3cret"), Token("s3cret"), K::Refuse, 403,
         ""},
        {"the right token", Head("/", "token=s3cret"), Token("s3cret"), K::Page, 200, ""},
        {"the right token, encoded", Head("/", "token=s3%63ret"), Token("s3cret"), K::Page, 200,
         ""},
        {"the socket without the token", Upgrade(), Token("s3cret"), K::Refuse, 403, ""},
        {"the socket with it", Upgrade("station=FOH&token=s3cret"), Token("s3cret"), K::Socket, 101,
         "FOH"},
        {"an unknown path without the token says nothing more", Head("/admin"), Token("s3cret"),
         K::Refuse, 403, ""},
        {"an unknown path", Head("/admin"), {}, K::Refuse, 404, ""},
        {"a path with more after it", Head("/ws/x"), {}, K::Refuse, 404, ""},
        {"another site's name for this machine",
         With(Head("/"), [](auto& h) { h.host = "evil.example:8080"; }), Loopback(), K::Refuse, 403,
         ""},
        {"no Host at all", With(Head("/"), [](auto& h) { h.host.clear(); }), Loopback(), K::Refuse,
         403, ""},
        {"localhost", With(Head("/"), [](auto& h) { h.host = "localhost:8080"; }), Loopback(),
         K::Page, 200, ""},
        {"any name when bound beyond loopback",
         With(Head("/"), [](auto& h) { h.host = "stage-pc:8080"; }),
         {},
         K::Page,
         200,
         ""},
        {"a plain GET of the socket", Head("/ws"), {}, K::Refuse, 400, ""},
        {"an upgrade without a key",
         With(Upgrade(), [](auto& h) { h.hasKey = false; }),
         {},
         K::Refuse,
         400,
         ""},
        {"an upgrade without an Origin",
         With(Upgrade(), [](auto& h) { h.hasOrigin = false; }),
         {},
         K::Refuse,
         403,
         ""},
        {"an upgrade from another site",
         With(Upgrade(), [](auto& h) { h.origin = "http://evil.example"; }),
         {},
         K::Refuse,
         403,
         ""},
        {"an upgrade from another port",
         With(Upgrade(), [](auto& h) { h.origin = "http://127.0.0.1:8081"; }),
         {},
         K::Refuse,
         403,
         ""},
        {"an empty station name", Upgrade("station="), {}, K::Refuse, 400, ""},
        {"a station name too long",
         Upgrade(("station=" + std::string(33, 'a')).c_str()),
         {},
         K::Refuse,
         400,
         ""},
        {"the longest station name",
         Upgrade(("station=" + std::string(32, 'a')).c_str()),
         {},
         K::Socket,
         101,
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"a station name with a blank", Upgrade("station=a+b"), {}, K::Refuse, 400, ""},
        {"a station name with a slash", Upgrade("station=a%2Fb"), {}, K::Refuse, 400, ""},
        {"a station twice", Upgrade("station=A&station=B"), {}, K::Refuse, 400, ""},
    };
    for (const RequestCase& c : cases)
    {
        const WebVerdict verdict = JudgeRequest(c.head, c.policy);
        EXPECT_EQ(verdict.kind, c.kind) << c.what;
        EXPECT_EQ(verdict.status, c.status) << c.what;
        EXPECT_EQ(verdict.station, c.station) << c.what;
        // A 404 is left out because it may come without a reason, as the next test shows for one
        // path. Every other refusal in the table must carry one.
        if (verdict.kind == WebVerdict::Refuse && c.status != 404)
        {
            EXPECT_NE(verdict.why, nullptr) << c.what;
        }
    }
}

// A null reason is what marks a refusal as not worth logging. It applies to the icon path and not
// to 404 answers in general, so another unknown path is checked to still have its reason.
TEST(WebRequest, ABrowsersIconIsNotWorthALogLine)
{
    const WebVerdict verdict = JudgeRequest(Head("/favicon.ico"), {});
    EXPECT_EQ(verdict.status, 404);
    EXPECT_EQ(verdict.why, nullptr);
    EXPECT_NE(JudgeRequest(Head("/etc/passwd"), {}).why, nullptr);
}

}  // namespace
