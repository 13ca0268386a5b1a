// The OSC library's side of the OSC road: packet reading through its
// dispatcher, and sending.
#include "OscServer.h"

#include "OscMapping.h"

#include <lo/lo.h>
#include <wx/log.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct OscPacketReader::Impl
{
    OscAlertHandler onAlert;
    lo_server server = nullptr;
};

namespace
{

template <typename T>
T Read(const char* raw)
{
    T value;
    std::memcpy(&value, raw, sizeof value);
    return value;
}

int OnMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
              void* userData)
{
    auto* impl = static_cast<OscPacketReader::Impl*>(userData);
    std::vector<OscArgument> args(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i)
    {
        OscArgument& arg = args[static_cast<size_t>(i)];
        arg.type = types[i];
        // The library's argument pointers point into the packet, four-byte
        // aligned only: read them as bytes, never through the union.
        const char* raw = reinterpret_cast<const char*>(argv[i]);
        switch (arg.type)
        {
            case 'i': arg.integer = Read<int32_t>(raw); break;
            case 'h': arg.integer = Read<int64_t>(raw); break;
            case 'f': arg.real = Read<float>(raw); break;
            case 'd': arg.real = Read<double>(raw); break;
            case 's':
            case 'S': arg.text = raw; break;
            default: break;
        }
    }
    std::string why;
    if (const auto alert = MapOscMessage(path, args, &why))
        impl->onAlert(*alert);
    else
        wxLogDebug("OSC message ignored: %s", why);
    return 0;  // handled: no other method is asked
}

// The dispatcher needs a server object, but this one must never receive
// anything itself: the socket that does is our own, bound to the address
// the settings name, which the library cannot do. A local socket under a
// name removed at once is reachable by nobody.
lo_server NewUnreachableServer()
{
    char dir[] = "/tmp/palisar-osc-XXXXXX";
    if (!mkdtemp(dir))
        return nullptr;
    const std::string path = std::string(dir) + "/s";
    lo_server server = lo_server_new_with_proto(path.c_str(), LO_UNIX, nullptr);
    unlink(path.c_str());
    rmdir(dir);
    return server;
}

}  // namespace

OscPacketReader::OscPacketReader(OscAlertHandler onAlert) : m_impl(new Impl)
{
    m_impl->onAlert = std::move(onAlert);
    m_impl->server = NewUnreachableServer();
    if (!m_impl->server)
        return;
    // Bundles are taken at once: a queued bundle would wait for a receive
    // call of the library's own, which never comes.
    lo_server_enable_queue(m_impl->server, 0, 1);
    lo_server_add_method(m_impl->server, nullptr, nullptr, OnMessage, m_impl.get());
}

OscPacketReader::~OscPacketReader()
{
    if (m_impl->server)
        lo_server_free(m_impl->server);
}

bool OscPacketReader::IsOk() const
{
    return m_impl->server != nullptr;
}

void OscPacketReader::Read(const void* data, size_t size)
{
    if (!m_impl->server || size == 0)
        return;
    // The dispatcher may convert byte order in place: it gets its own copy.
    std::vector<char> copy(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    if (lo_server_dispatch_data(m_impl->server, copy.data(), copy.size()) < 0)
        wxLogDebug("OSC packet ignored: %zu bytes that are not OSC", size);
}

struct OscServer::Impl
{
    int socket = -1;
    int wake[2] = {-1, -1};
    std::unique_ptr<OscPacketReader> reader;
    std::thread thread;

    // Blocks until a datagram or the wake-up: no polling interval, so a
    // packet is read the moment it arrives.
    void Run()
    {
        std::vector<unsigned char> buffer(65536);
        pollfd fds[2] = {{socket, POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;)
        {
            if (poll(fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            // Readable can still mean nothing to read (a datagram with a bad
            // checksum is dropped only now): never block here.
            const ssize_t got = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0)
                reader->Read(buffer.data(), static_cast<size_t>(got));
        }
    }

    ~Impl()
    {
        if (thread.joinable())
        {
            const char stop = 1;
            ssize_t written;
            do
                written = write(wake[1], &stop, 1);
            while (written < 0 && errno == EINTR);
            thread.join();
        }
        for (int fd : {socket, wake[0], wake[1]})
            if (fd >= 0)
                close(fd);
    }
};

OscServer::OscServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

OscServer::~OscServer() = default;

std::unique_ptr<OscServer> OscServer::Start(const std::string& address, int port,
                                            OscAlertHandler onAlert, std::string* error)
{
    const std::string where = "OSC on " + address + " port " + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = where + ": not an address of this machine (" + gai_strerror(lookup) + ")";
        return nullptr;
    }

    auto impl = std::make_unique<Impl>();
    impl->socket = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (impl->socket < 0 || bind(impl->socket, found->ai_addr, found->ai_addrlen) != 0)
    {
        *error = where + ": " + std::strerror(errno);
        freeaddrinfo(found);
        return nullptr;
    }
    freeaddrinfo(found);
    if (pipe2(impl->wake, O_CLOEXEC) != 0)
    {
        *error = where + ": " + std::strerror(errno);
        return nullptr;
    }
    impl->reader = std::make_unique<OscPacketReader>(std::move(onAlert));
    if (!impl->reader->IsOk())
    {
        *error = where + ": the OSC library cannot start";
        return nullptr;
    }
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->Run(); });
    return std::make_unique<OscServer>(std::move(impl));
}

bool SplitHostPort(const std::string& hostPort, std::string* host, std::string* port,
                   std::string* error)
{
    const size_t colon = hostPort.rfind(':');
    std::string h = colon == std::string::npos ? std::string() : hostPort.substr(0, colon);
    const std::string p = colon == std::string::npos ? std::string() : hostPort.substr(colon + 1);
    // An IPv6 address holds colons of its own: only in brackets can it be
    // told from the port ("[::1]:9000").
    const bool bracketed = h.size() >= 2 && h.front() == '[' && h.back() == ']';
    if (bracketed)
        h = h.substr(1, h.size() - 2);
    else if (h.find_first_of("[]:") != std::string::npos)
        h.clear();
    unsigned number = 0;
    bool digits = !p.empty();
    for (char c : p)
    {
        if (c < '0' || c > '9' || number > 65535)
        {
            digits = false;
            break;
        }
        number = number * 10 + unsigned(c - '0');
    }
    if (h.empty() || !digits || number < 1 || number > 65535)
    {
        *error = "--osc \"" + hostPort +
                 "\" is not HOST:PORT with a port from 1 to 65535 ([ADDRESS]:PORT for IPv6)";
        return false;
    }
    *host = h;
    *port = std::to_string(number);
    return true;
}

namespace
{

// The addresses to try for a host, IPv4 first: a name such as "localhost"
// often has both, and the program listens on 127.0.0.1 unless told
// otherwise. A datagram goes to one address only, so that a program bound
// to every address of both families never gets it twice.
std::vector<addrinfo*> SendAddresses(addrinfo* found)
{
    std::vector<addrinfo*> addresses;
    for (int family : {AF_INET, AF_INET6})
        for (addrinfo* a = found; a; a = a->ai_next)
            if (a->ai_family == family)
                addresses.push_back(a);
    return addresses;
}

bool SendDatagram(const std::string& host, const std::string& port, const void* data, size_t size,
                  std::string* error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = gai_strerror(lookup);
        return false;
    }
    bool sent = false;
    *error = "no IPv4 or IPv6 address";
    for (addrinfo* address : SendAddresses(found))
    {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        sent = fd >= 0 && sendto(fd, data, size, 0, address->ai_addr, address->ai_addrlen) ==
                              static_cast<ssize_t>(size);
        if (!sent)
            *error = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        if (sent)
            break;
    }
    freeaddrinfo(found);
    return sent;
}

}  // namespace

bool SendOscAlert(const std::string& hostPort, char command, unsigned char identity, char colour,
                  const std::string& text, std::string* error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    // The library builds the datagram; the socket is ours, as on the
    // receiving side, since the library's own sender reaches IPv4 only.
    lo_message message = lo_message_new();
    lo_message_add_int32(message, identity);
    if (command != 'H')
    {
        lo_message_add_string(message, std::string(1, colour).c_str());
        if (!text.empty())
            lo_message_add_string(message, text.c_str());
    }
    size_t size = 0;
    void* datagram = lo_message_serialise(message, OscPathFor(command).c_str(), nullptr, &size);
    lo_message_free(message);
    if (!datagram)
    {
        *error = "cannot build the OSC message";
        return false;
    }
    std::string reason;
    const bool sent = SendDatagram(host, port, datagram, size, &reason);
    std::free(datagram);
    if (!sent)
        *error = "cannot send to " + hostPort + ": " + reason;
    return sent;
}
