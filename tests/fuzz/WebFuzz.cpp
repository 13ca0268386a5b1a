// Any bytes as what a page or a browser sends the station server: the
// first byte picks the door. 0: a message from a page, through the JSON
// reader, whose every value must then write and read back as it was. 1:
// outside text through the JSON writer, which must always give a string
// the reader takes back, UTF-8 throughout. 2: a request head's query and
// path through the rules, which must answer with one of their statuses.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "web/WebJson.h"
#include "web/WebRequest.h"

namespace
{

void Message(const std::string& text)
{
    const auto members = ParseFlatJson(text.data(), text.size());
    if (!members)
        return;
    const JsonLimits limits;
    FUZZ_CHECK(text.size() <= limits.bytes);
    FUZZ_CHECK(members->size() <= limits.members);
    JsonWriter writer;
    for (const auto& [key, value] : *members)
    {
        FUZZ_CHECK(key.size() <= limits.keyBytes);
        if (value.kind == JsonValue::String)
        {
            FUZZ_CHECK(value.text.size() <= limits.stringBytes);
            writer.Add(key.c_str(), value.text);
        }
    }
    // Strings come back byte for byte: nothing the reader let in was
    // broken UTF-8 that the writer would have mended.
    const std::string again = writer.Text();
    JsonLimits roomy;
    roomy.bytes = 1 << 20;
    const auto reread = ParseFlatJson(again.data(), again.size(), roomy);
    FUZZ_CHECK(reread);
    for (const auto& [key, value] : *reread)
        FUZZ_CHECK(value.text == members->at(key).text);
}

void Text(const std::string& text)
{
    const std::string quoted = JsonQuoted(text);
    const std::string object = "{\"s\":" + quoted + "}";
    JsonLimits roomy;
    roomy.bytes = 1 << 20;
    roomy.stringBytes = 1 << 20;
    const auto members = ParseFlatJson(object.data(), object.size(), roomy);
    FUZZ_CHECK(members);
    const std::string& back = members->at("s").text;
    // Text the writer had nothing to mend in (no U+FFFD added) comes back
    // as it went; mended text is mended once and for all.
    auto replacements = [](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = s.find("\xEF\xBF\xBD", at)) != std::string::npos; at += 3)
            ++n;
        return n;
    };
    if (replacements(quoted) == replacements(text))
        FUZZ_CHECK(back == text);
    FUZZ_CHECK(JsonQuoted(back) == quoted);
}

void Request(const std::string& text)
{
    const std::size_t split = text.find('\n');
    WebRequestHead head;
    head.method = "GET";
    head.path = text.substr(0, split);
    head.query = split == std::string::npos ? "" : text.substr(split + 1);
    head.host = "127.0.0.1:8080";
    head.upgrade = head.hasKey = head.hasOrigin = true;
    head.origin = "http://127.0.0.1:8080";
    WebPolicy policy;
    policy.token = "s3cret";
    policy.loopbackOnly = true;
    const WebVerdict verdict = JudgeRequest(head, policy);
    const int status = verdict.status;
    FUZZ_CHECK(status == 101 || status == 200 || status == 400 || status == 403 || status == 404 ||
               status == 405 || status == 413);
    if (verdict.kind == WebVerdict::Socket)
    {
        FUZZ_CHECK(head.path == "/ws");
        FUZZ_CHECK(verdict.station.size() <= 32);
        for (char c : verdict.station)
            FUZZ_CHECK((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '-');
    }
    bool ambiguous = false;
    const auto token = QueryValue(head.query, "token", &ambiguous);
    if (verdict.kind != WebVerdict::Refuse || status == 404)
        FUZZ_CHECK(token && *token == "s3cret" && !ambiguous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
        case 0: Message(text); break;
        case 1: Text(text); break;
        default: Request(text); break;
    }
    return 0;
}
