/*
 * Runs civetweb and turns its C callbacks into calls on a WebServerHandler. Each request head goes
 * through OnBeginRequest to the handler, which either gets its reply written at once or hands back
 * a ticket for a WebSocket. For a ticket, a CivetLink hung on the connection carries it through
 * the handshake, Opened, the frames and Closed, until OnConnectionClose reports Released and
 * deletes it. The callbacks are static and find their server through the context's user data, so
 * that must be set before the library starts. They run on the library's threads.
 */
#include "web/WebServer.h"

#include "osc/AllowList.h"
#include "web/SocketCut.h"

#include <civetweb.h>

#include <cstdio>
#include <cstring>
#include <new>

// civetweb (Debian's libcivetweb-dev): a worker thread per connection
// from a pool made at start, WebSockets carried on that thread, and every
// request seen by begin_request before anything else looks at it. Its
// access list is checked as a connection is accepted, before a byte is
// read. Every answer ends its connection, and nothing a request leaves
// unread is ever read.

namespace
{

// What the server keeps for one connection that asked for a WebSocket.
class CivetLink : public WebLink
{
public:
    // The addresses are copied while the request is at hand, since Cut may run on another thread
    // and needs them to find the connection to end.
    CivetLink(mg_connection* connection, std::uint64_t ticket)
        : m_connection(connection), m_ticket(ticket)
    {
        const mg_request_info* info = mg_get_request_info(connection);
        m_peer = info->remote_addr;
        m_peerPort = info->remote_port;
        m_localPort = info->server_port;
    }

    bool Send(const std::string& text) override
    {
        // The library returns the bytes written, or zero or less when the connection is closed or
        // the write failed, so only a positive count is success.
        return mg_websocket_write(m_connection, MG_WEBSOCKET_OPCODE_TEXT, text.data(),
                                  text.size()) > 0;
    }

    void Cut() override
    {
        // 1001: going away. The frame may never be read; the cut follows.
        const char code[2] = {'\x03', '\xE9'};
        // The code goes high byte first: 0x03 * 256 + 0xE9 = 1001. The result is ignored because
        // the connection is ended next either way.
        mg_websocket_write(m_connection, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, code, sizeof code);
        CutConnection(m_peer, m_peerPort, m_localPort);
    }

    std::uint64_t Ticket() const { return m_ticket; }

private:
    // Borrowed from civetweb, which frees it; the link must not be used once OnConnectionClose has
    // run.
    mg_connection* const m_connection;
    const std::uint64_t m_ticket;
    std::string m_peer;
    int m_peerPort = 0;
    int m_localPort = 0;
};

const char* StatusText(int status)
{
    // A status without a case still goes out with its own number, only with the plain word
    // "Error".
    switch (status)
    {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// A missing header and an empty one both come back as an empty string; `present` tells them apart.
std::string Header(const mg_connection* connection, const char* name, bool* present = nullptr)
{
    const char* value = mg_get_header(connection, name);
    if (present)
        *present = value != nullptr;
    return value ? std::string(value) : std::string();
}

// Compares the whole value without regard to case: "WebSocket" matches "websocket", a list of
// several words does not.
bool SameWord(const std::string& a, const char* b)
{
    return mg_strcasecmp(a.c_str(), b) == 0;
}

std::string Ipv4Text(const uint8_t* bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Eight groups, never shortened: what any IPv6 parser takes.
std::string Ipv6Text(const uint8_t* bytes)
{
    std::string text;
    char group[8];
    for (int i = 0; i < 16; i += 2)
    {
        // Two bytes make one group without leading zeros: 0x0D and 0xB8 give "db8". With its colon
        // and null a group needs at most 6 bytes.
        std::snprintf(group, sizeof group, "%s%x", i ? ":" : "", bytes[i] << 8 | bytes[i + 1]);
        text += group;
    }
    return text;
}

// The allow list in civetweb's words: "+NETWORK" for each network, which
// denies everything else. Where the library listens on IPv6 too, an IPv4
// peer arrives as ::ffff:a.b.c.d and is matched as that.
std::string AccessList(const AllowList& allow, bool ipv6)
{
    std::string list;
    auto add = [&](const std::string& entry) { list += (list.empty() ? "" : ",") + entry; };
    for (const AllowList::Network& network : allow.Networks())
    {
        const uint8_t* bytes = network.address.bytes.data();
        if (!network.address.v6)
        {
            add("+" + Ipv4Text(bytes) + "/" + std::to_string(network.prefix));
            if (ipv6)
                add("+[::ffff:" + Ipv4Text(bytes) + "]/" + std::to_string(96 + network.prefix));
        }
        else if (ipv6)
            add("+[" + Ipv6Text(bytes) + "]/" + std::to_string(network.prefix));
    }
    // A list that names nothing that can connect still refuses everyone.
    if (list.empty())
        list = ipv6 ? "-0.0.0.0/0,-[::]/0" : "-0.0.0.0/0";
    // Never empty, which matters to Start: it takes an empty string to mean that no list is set.
    return list;
}

class CivetServer : public WebServer
{
public:
    explicit CivetServer(WebServerHandler& handler) : m_handler(handler) {}
    ~CivetServer() override
    {
        // Null when Start failed. Otherwise mg_stop waits for the library's threads, which may
        // still call the handler meanwhile.
        if (m_context)
            mg_stop(m_context);
    }

    bool Start(const WebServerSetup& setup, std::string* error);

private:
    // Does not look at m_context, so it also works for callbacks that run before mg_start2 has
    // returned.
    static CivetServer& Of(const mg_connection* connection)
    {
        return *static_cast<CivetServer*>(mg_get_user_data(mg_get_context(connection)));
    }
    // Null for a connection that was never granted a WebSocket, and again once OnConnectionClose
    // has cleared it.
    static CivetLink* LinkOf(const mg_connection* connection)
    {
        return static_cast<CivetLink*>(mg_get_user_connection_data(connection));
    }

    static int OnBeginRequest(mg_connection* connection);
    static void OnConnectionClose(const mg_connection* connection);
    static int OnLogMessage(const mg_connection* connection, const char* message);
    static int OnSocketConnect(const mg_connection* connection, void*);
    static void OnSocketReady(mg_connection* connection, void*);
    static int OnSocketData(mg_connection* connection, int bits, char* data, size_t size, void*);
    static void OnSocketClose(const mg_connection* connection, void*);

    WebServerHandler& m_handler;
    mg_context* m_context = nullptr;
};

// Returning 0 lets civetweb go on with the request; any other value tells it the answer has been
// sent.
int CivetServer::OnBeginRequest(mg_connection* connection)
{
    const mg_request_info* info = mg_get_request_info(connection);
    WebRequestHead head;
    head.method = info->request_method ? info->request_method : "";
    head.path = info->local_uri ? info->local_uri : "";
    head.query = info->query_string ? info->query_string : "";
    head.host = Header(connection, "Host");
    head.origin = Header(connection, "Origin", &head.hasOrigin);
    head.upgrade = SameWord(Header(connection, "Upgrade"), "websocket");
    Header(connection, "Sec-WebSocket-Key", &head.hasKey);
    bool chunked = false;
    bool sized = false;
    Header(connection, "Transfer-Encoding", &chunked);
    const std::string length = Header(connection, "Content-Length", &sized);
    // Any Transfer-Encoding counts as a body. The length is compared as text, so just a missing
    // one or exactly "0" means none.
    head.hasBody = chunked || (sized && length != "0");
    head.secure = info->is_ssl != 0;

    CivetServer& server = Of(connection);
    WebReply reply = server.m_handler.Request(head, info->remote_addr);
    if (reply.socket)
    {
        // Without the exception on failure, because this is called from C code, through which none
        // may pass.
        auto* link = new (std::nothrow) CivetLink(connection, reply.ticket);
        if (!link)
        {
            // No link means OnConnectionClose will not report this ticket, so it is given back
            // here; the handler would otherwise keep its place taken.
            server.m_handler.Released(reply.ticket);
            reply = WebReply();
            reply.status = 503;
        }
        else
        {
            // From here the connection holds the link, and OnConnectionClose is where it is
            // deleted, even if the handshake fails.
            mg_set_user_connection_data(connection, link);
            return 0;  // civetweb makes the handshake
        }
    }
    // Ends the connection after the answer without reading what follows:
    // civetweb would otherwise read a body to its end before closing.
    mg_disable_connection_keep_alive(connection);
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                       "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                       "\r\nConnection: close\r\n";
    if (!reply.contentType.empty())
        text += "Content-Type: " + reply.contentType + "\r\n";
    // Written as they are, so an entry must not bring its own line end.
    for (const std::string& header : reply.headers)
        text += header + "\r\n";
    text += "\r\n";
    text += reply.body;
    mg_write(connection, text.data(), text.size());
    return reply.status;
}

// Comes after OnSocketClose for a socket that was opened. Page loads and refusals have no link and
// end here quietly. The ticket is read from the link, so Released goes before the delete.
void CivetServer::OnConnectionClose(const mg_connection* connection)
{
    CivetLink* link = LinkOf(connection);
    if (!link)
        return;
    mg_set_user_connection_data(connection, nullptr);
    Of(connection).m_handler.Released(link->Ticket());
    delete link;
}

int CivetServer::OnLogMessage(const mg_connection* connection, const char* message)
{
    if (!message)
        return 1;
    CivetServer& server = Of(connection);
    // "accept_new_connection: 10.0.0.9 is not allowed to connect"
    static const char refused[] = " is not allowed to connect";
    const std::string line = message;
    const std::size_t at = line.rfind(refused);
    // The phrase must end the line, not merely occur in it; sizeof counts the terminating null,
    // hence the 1 taken off.
    if (at != std::string::npos && at + sizeof refused - 1 == line.size())
    {
        // The address is the word before the phrase. In the example the phrase starts at 31 and
        // the space before the address is at 22, so 8 characters from 23 are taken. The search
        // starts at 30 because 31 is itself a space.
        const std::size_t start = line.rfind(' ', at == 0 ? 0 : at - 1);
        server.m_handler.NotAllowed(line.substr(start == std::string::npos ? 0 : start + 1,
                                                at - (start == std::string::npos ? 0 : start + 1)));
    }
    else
        server.m_handler.LibraryLine(line);
    return 1;  // nothing printed by the library itself
}

// Asked before the handshake is answered: 0 accepts it, anything else refuses the socket.
int CivetServer::OnSocketConnect(const mg_connection* connection, void*)
{
    // Only a request begin_request let through has a link.
    return LinkOf(connection) ? 0 : 1;
}

// The handshake has been sent by now, so the handler may use the link to send from within Opened.
void CivetServer::OnSocketReady(mg_connection* connection, void*)
{
    if (CivetLink* link = LinkOf(connection))
        Of(connection).m_handler.Opened(link->Ticket(), *link);
}

int CivetServer::OnSocketData(mg_connection* connection, int bits, char* data, size_t size, void*)
{
    CivetLink* link = LinkOf(connection);
    if (!link)
        return 0;
    // `bits` is the first byte of the frame: the top bit marks the end of a message, the low four
    // are the opcode. 0x81 is a whole text message, 0x01 the first piece of one. The payload has
    // no terminating null, so its size must go along.
    return Of(connection)
                   .m_handler.Frame(link->Ticket(), bits & 0x0F, (bits & 0x80) != 0, data, size)
               ? 1
               : 0;
}

// The link outlives this call, so Closed can wait for a thread that is still sending on it.
void CivetServer::OnSocketClose(const mg_connection* connection, void*)
{
    if (CivetLink* link = LinkOf(connection))
        Of(connection).m_handler.Closed(link->Ticket());
}

bool CivetServer::Start(const WebServerSetup& setup, std::string* error)
{
    const bool ipv6 = CanListenIpv6();
    const bool v6Bind = setup.bind.find(':') != std::string::npos;
    if (v6Bind && !ipv6)
    {
        *error = "this build of the web server library cannot listen on IPv6 addresses";
        return false;
    }
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" and 8080 give
    // "[::1]:8080".
    const std::string ports =
        (v6Bind ? "[" + setup.bind + "]" : setup.bind) + ":" + std::to_string(setup.port);
    const std::string threads = std::to_string(setup.threads);
    const std::string head = std::to_string(setup.headLimit);
    const std::string idle = std::to_string(setup.idleMilliseconds);
    const std::string quiet = std::to_string(setup.socketQuietMilliseconds);
    const std::string access =
        setup.allow && !setup.allow->AllowsEveryone() ? AccessList(*setup.allow, ipv6) : "";

    // Names and values in turn, as bare pointers into the strings above, which must therefore live
    // until mg_start2 has returned.
    std::vector<const char*> options = {
        "listening_ports", ports.c_str(), "num_threads", threads.c_str(), "max_request_size",
        head.c_str(), "request_timeout_ms", idle.c_str(), "websocket_timeout_ms", quiet.c_str(),
        "enable_websocket_ping_pong", "yes", "enable_keep_alive", "no",
        // A state is a few hundred bytes, wanted
        // at once, not when the next one fills a packet.
        "tcp_nodelay", "1"};
    if (!access.empty())
    {
        options.push_back("access_control_list");
        options.push_back(access.c_str());
    }
    // Ends the list for civetweb, so every option has to be added before it.
    options.push_back(nullptr);

    mg_callbacks callbacks;
    // Callbacks not set below must be null, which tells the library there is none.
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.begin_request = OnBeginRequest;
    callbacks.connection_close = OnConnectionClose;
    callbacks.log_message = OnLogMessage;

    mg_init_data init;
    std::memset(&init, 0, sizeof init);
    init.callbacks = &callbacks;
    // What Of reads back; given here because the library's threads can call back before mg_start2
    // returns.
    init.user_data = this;
    init.configuration_options = options.data();
    char text[256] = "";
    unsigned code = 0;
    mg_error_data failure;
    std::memset(&failure, 0, sizeof failure);
    failure.code = &code;
    failure.text = text;
    failure.text_buffer_size = sizeof text;

    m_context = mg_start2(&init, &failure);
    if (!m_context)
    {
        *error = text[0] ? text : "the web server did not start";
        return false;
    }
    // The "$" ends the match: "/ws" is taken, "/ws/x" is not. The callbacks get the null as their
    // last argument and leave it unused.
    mg_set_websocket_handler(m_context, "/ws$", OnSocketConnect, OnSocketReady, OnSocketData,
                             OnSocketClose, nullptr);
    return true;
}

}  // namespace

bool WebServer::CanListenIpv6()
{
    // Tells how the library was built, not whether this machine has an IPv6 address.
    return mg_check_feature(8) != 0;
}

std::unique_ptr<WebServer> StartWebServer(const WebServerSetup& setup, WebServerHandler& handler,
                                          std::string* error)
{
    auto server = std::make_unique<CivetServer>(handler);
    // On failure Start has set `*error`, and the server is destroyed without a context to stop.
    if (!server->Start(setup, error))
        return nullptr;
    return server;
}
