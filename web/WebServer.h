#pragma once

#include "web/WebRequest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AllowList;

// An HTTP server with WebSockets, as the station pages need it: it reads
// request heads, asks its handler what to answer, and carries the pages'
// sockets. The library behind it stays in WebServer_civetweb.cpp, the only
// file that includes its header. Everything here runs on the server's own
// threads: one per connection, which a WebSocket keeps while it is open.

// One open WebSocket, as the server holds it.
class WebLink
{
public:
    virtual ~WebLink() = default;
    // Sends one text message; blocks until it is written or the socket has
    // not taken it within the server's idle time. From one thread at a
    // time besides the server's own (which answers the pings).
    virtual bool Send(const std::string& text) = 0;
    // Starts the closing handshake and ends the connection at once, for a
    // page that no longer answers: the server's thread for it comes back
    // whatever the page does (see SocketCut.h for where it cannot).
    virtual void Cut() = 0;
};

// What a request is answered with.
struct WebReply
{
    int status = 404;
    std::string contentType;  // with a body
    std::string body;
    // Headers besides the length, "Name: value" each.
    std::vector<std::string> headers;
    // Go on with the WebSocket handshake; the connection is `ticket` from
    // here to Released.
    bool socket = false;
    std::uint64_t ticket = 0;
};

// The server's owner, called on the server's threads.
class WebServerHandler
{
public:
    virtual ~WebServerHandler() = default;
    // A request head from `peer` (its address as text); nothing of a body
    // has been read.
    virtual WebReply Request(const WebRequestHead& head, const std::string& peer) = 0;
    // The handshake of `ticket` is done; `link` is valid until Closed
    // returns.
    virtual void Opened(std::uint64_t ticket, WebLink& link) = 0;
    // One frame of `ticket`: its opcode, whether it ends a message, and its
    // payload. False closes the connection.
    virtual bool Frame(std::uint64_t ticket, int opcode, bool final, const char* data,
                       std::size_t size) = 0;
    // The socket of `ticket` is done with: nothing may use its link after
    // this returns.
    virtual void Closed(std::uint64_t ticket) = 0;
    // The connection of `ticket` is gone, whether or not its handshake was
    // ever made.
    virtual void Released(std::uint64_t ticket) = 0;
    // A connection from `peer` was refused as it was accepted: the address
    // is not one that may connect. Nothing of it was read.
    virtual void NotAllowed(const std::string& peer) = 0;
    // Any other line the library logs: a broken request, a failed write.
    virtual void LibraryLine(const std::string& line) = 0;
};

// The opcodes of WebSocket frames that reach Frame.
enum WebOpcode
{
    WebContinuation = 0x0,
    WebText = 0x1,
    WebBinary = 0x2,
    WebCloseFrame = 0x8
};

struct WebServerSetup
{
    std::string bind = "127.0.0.1";
    int port = 0;
    // Who may connect, checked as a connection is accepted; null: anyone.
    const AllowList* allow = nullptr;
    // Connections served at once; beyond them connections wait.
    int threads = 8;
    std::size_t headLimit = 8192;  // bytes of a request head
    int idleMilliseconds = 10000;  // to a complete request head, or to write
    // A WebSocket that says nothing this long is pinged by the server
    // library, and closed after a few unanswered pings. Longer than the
    // second between the pages' own pongs, so that a page that answers is
    // never pinged twice.
    int socketQuietMilliseconds = 2500;
};

class WebServer
{
public:
    virtual ~WebServer() = default;
    // Whether the server's library can listen on IPv6 addresses.
    static bool CanListenIpv6();
};

// Starts listening; nothing and `*error` set when the port cannot be had.
// `handler` must outlive the server. Destroying the server stops it,
// waiting for every connection to end.
std::unique_ptr<WebServer> StartWebServer(const WebServerSetup& setup, WebServerHandler& handler,
                                          std::string* error);
