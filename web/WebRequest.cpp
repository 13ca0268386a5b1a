/*
 * Decides from a parsed request head whether the answer is the page, a WebSocket handshake or a
 * refusal with its status. JudgeRequest runs its checks in a fixed order and returns at the first
 * that fails, so a later check can rely on the earlier ones. The other functions are its tools:
 * they decode query values and compare the token, the Host and the Origin. They keep no state
 * between calls.
 */
#include "web/WebRequest.h"

#include "osc/Stations.h"

#include <cstring>

namespace
{

// Changes ASCII letters only and does not depend on the locale.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = Lower(c);
    return out;
}

// The value of a hex digit in either case, or -1.
int HexDigit(char c)
{
    static const char digits[] = "0123456789abcdef";
    // strchr also finds the terminating NUL, so a NUL has to be excluded first or it would count
    // as digit 16.
    const char* at = c ? std::strchr(digits, Lower(c)) : nullptr;
    return at ? static_cast<int>(at - digits) : -1;
}

bool Decode(const std::string& text, std::string* out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '+')
            c = ' ';
        else if (c == '%')
        {
            // Two characters must follow the '%': in "%4", i is 0 and the size 2, so it is
            // refused.
            if (i + 2 >= text.size())
                return false;
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Catches both a raw NUL and one written as %00.
        if (c == '\0')
            return false;
        *out += c;
    }
    return true;
}

WebVerdict Refused(int status, const char* why)
{
    WebVerdict verdict;
    verdict.kind = WebVerdict::Refuse;
    verdict.status = status;
    verdict.why = why;
    return verdict;
}

}  // namespace

std::optional<std::string> QueryValue(const std::string& query, const std::string& key,
                                      bool* ambiguous)
{
    std::optional<std::string> found;
    std::size_t start = 0;
    // "<=" gives an empty query one pass with an empty pair; the last pair sets start to one past
    // the size, which ends the loop.
    while (start <= query.size())
    {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string name;
        // Without a '=' the whole pair is the name and its value is empty. A pair whose name does
        // not decode is skipped, not reported.
        if (Decode(pair.substr(0, equals), &name) && name == key)
        {
            std::string value;
            // A second occurrence is ambiguous even when both values are equal. The flag is only
            // ever set here, so the caller must start it at false.
            if (found ||
                !Decode(equals == std::string::npos ? "" : pair.substr(equals + 1), &value))
            {
                *ambiguous = true;
                return std::nullopt;
            }
            found = value;
        }
        start = end + 1;
    }
    return found;
}

bool SameSecret(const std::string& given, const std::string& secret)
{
    // An empty secret matches nothing, and returning here also keeps the modulo below from
    // dividing by zero.
    if (secret.empty())
        return false;
    // Every byte of what was given is looked at, against the secret
    // repeated, whatever matched before: the loop's length is the
    // sender's, never the secret's.
    volatile unsigned char differs = given.size() == secret.size() ? 0 : 1;
    // A difference in length is already recorded, so a given value that merely repeats the secret
    // still fails.
    for (std::size_t i = 0; i < given.size(); ++i)
        differs = static_cast<unsigned char>(
            differs | (static_cast<unsigned char>(given[i]) ^
                       static_cast<unsigned char>(secret[i % secret.size()])));
    return differs == 0;
}

bool IsLoopbackHost(const std::string& host)
{
    std::string name = Lowered(host);
    // An IPv6 host stands in brackets, because its own colons would otherwise look like the start
    // of a port: "[::1]:8080". After the bracket there must be nothing, or a colon with something
    // behind it.
    if (!name.empty() && name[0] == '[')
    {
        const std::size_t close = name.find(']');
        if (close == std::string::npos)
            return false;
        const std::string rest = name.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
            return false;
        return name.substr(1, close - 1) == "::1";
    }
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos)
    {
        const std::string port = name.substr(colon + 1);
        // A colon must be followed by digits only, at least one.
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        name.resize(colon);
    }
    if (name == "localhost" || name == "localhost.")
        return true;
    // 127.a.b.c, four numbers of at most three digits.
    int parts = 0;
    std::size_t start = 0;
    while (start <= name.size())
    {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        const std::string part = name.substr(start, dot - start);
        // Length and digits are tested before std::stoi, which therefore can neither throw nor
        // overflow.
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoi(part) > 255)
            return false;
        if (parts == 0 && part != "127")
            return false;
        ++parts;
        start = dot + 1;
    }
    // Rejects short forms such as "127.1", which has only two parts.
    return parts == 4;
}

bool IsOwnOrigin(const std::string& origin, const std::string& host, bool secure)
{
    if (host.empty())
        return false;
    return Lowered(origin) == (secure ? "https://" : "http://") + Lowered(host);
}

WebVerdict JudgeRequest(const WebRequestHead& head, const WebPolicy& policy)
{
    if (head.hasBody)
        return Refused(413, "a request with a body");
    if (head.method != "GET")
        return Refused(405, "not a GET");
    if (head.query.size() > WebQueryLimit)
        return Refused(400, "a query too long");
    bool tokenAmbiguous = false;
    bool stationAmbiguous = false;
    const std::optional<std::string> token = QueryValue(head.query, "token", &tokenAmbiguous);
    const std::optional<std::string> station = QueryValue(head.query, "station", &stationAmbiguous);
    // With no token configured, a token in the query is ignored, even an ambiguous one.
    if (!policy.token.empty() && (tokenAmbiguous || !token || !SameSecret(*token, policy.token)))
        return Refused(403, "wrong or missing token");
    if (policy.loopbackOnly && !IsLoopbackHost(head.host))
        return Refused(403, "a Host that is not this machine");
    if (head.path == "/")
    {
        WebVerdict verdict;
        verdict.kind = WebVerdict::Page;
        verdict.status = 200;
        return verdict;
    }
    if (head.path == "/ws")
    {
        if (!head.upgrade || !head.hasKey)
            return Refused(400, "not a WebSocket upgrade");
        // Browsers let a page open a WebSocket to another site and send the page's origin along,
        // so this comparison is what keeps other sites' pages out.
        if (!head.hasOrigin || !IsOwnOrigin(head.origin, head.host, head.secure))
            return Refused(403, "an Origin that is not the page's own");
        std::string why;
        // No station at all is accepted and leaves the verdict's station empty; one given twice is
        // refused even though QueryValue returned nothing for it.
        if (stationAmbiguous || (station && !CheckStationName(*station, &why)))
            return Refused(400, "not a station name");
        WebVerdict verdict;
        verdict.kind = WebVerdict::Socket;
        verdict.status = 101;
        verdict.station = station.value_or(std::string());
        return verdict;
    }
    return Refused(404, head.path == "/favicon.ico" ? nullptr : "no such page");
}
