#pragma once

#include <cstddef>
#include <optional>
#include <string>

// What a request to the station server is answered with, decided from its
// head alone, before any of its body could be read. No network here: the
// server hands in what it parsed, and the rules are tested as they are.

// The parts of a request head the rules look at.
struct WebRequestHead
{
    std::string method;  // "GET"
    std::string path;    // "/", "/ws", decoded
    std::string query;   // after '?', still encoded
    std::string host;    // the Host header
    std::string origin;  // the Origin header; empty when there was none
    bool hasOrigin = false;
    bool upgrade = false;  // Upgrade: websocket
    bool hasKey = false;   // Sec-WebSocket-Key
    bool hasBody = false;  // a Content-Length above 0, or a Transfer-Encoding
    bool secure = false;   // came over TLS: the page's origin is https
};

// What the server was told to hold to.
struct WebPolicy
{
    std::string token;          // WebToken; empty: none asked for
    bool loopbackOnly = false;  // bound to a loopback address
};

struct WebVerdict
{
    enum Kind
    {
        Page,    // 200 with the station page
        Socket,  // go on with the WebSocket handshake, for `station`
        Refuse   // `status` and nothing else
    };
    Kind kind = Refuse;
    int status = 404;
    // The page's station: empty for this Palisar's own screen.
    std::string station;
    // Why it was refused, for the log; null for what is not worth a line
    // (a browser asking for its icon).
    const char* why = nullptr;
};

// The rules, in this order: a body is never taken (413); only GET (405);
// with a token, a missing or wrong one is 403 whatever the path; bound to
// loopback, a Host that does not name this machine is 403 (a web site
// whose name was pointed at 127.0.0.1 cannot reach the station); "/" is
// the page whatever its station says (the page itself tells a bad name);
// "/ws" needs an upgrade with a key (400), an Origin that is the page's own
// (403) and a good station name or none (400); anything else is 404.
WebVerdict JudgeRequest(const WebRequestHead& head, const WebPolicy& policy);

// The value of `key` in a query string ("station=FOH&token=x"), decoded
// (%XX and '+'). Nothing when the key is absent; `*ambiguous` is set when
// it is there twice or its value does not decode (a '%' without two hex
// digits, a NUL), which refuses the request rather than guess.
std::optional<std::string> QueryValue(const std::string& query, const std::string& key,
                                      bool* ambiguous);

// Whether `given` is `secret`, taking the same time whatever byte first
// differs, so that the time of a refusal says nothing about the secret.
bool SameSecret(const std::string& given, const std::string& secret);

// Whether a Host header names a loopback address of this machine:
// localhost, 127.x.x.x or [::1], with or without a port.
bool IsLoopbackHost(const std::string& host);

// Whether an Origin header is the origin of a page served with `host`:
// "http://" (or "https://" when secure) and the same host and port, the
// scheme and name in any case.
bool IsOwnOrigin(const std::string& origin, const std::string& host, bool secure);

// Longest query taken; a longer one is refused (400) before it is read.
constexpr std::size_t WebQueryLimit = 1024;
