// The OSC library's side of the OSC road: packet reading through its
// dispatcher, and sending.
#include "OscServer.h"

#include "AlertQueue.h"
#include "OscMapping.h"
#include "ReportLimiter.h"

#include <lo/lo.h>
#include <wx/log.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
    OscIgnoredHandler onIgnored;
    lo_server server = nullptr;

    void Ignored(const char* reason, const std::string& why) const
    {
        if (onIgnored)
            onIgnored(reason, why);
    }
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
    OscRefusal refusal = OscRefusal::UnknownPath;
    if (const auto alert = MapOscMessage(path, args, &why, &refusal))
    {
        impl->onAlert(*alert);
    }
    else
    {
        wxLogDebug("OSC message ignored: %s", why);
        impl->Ignored(OscRefusalText(refusal), why);
    }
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

OscPacketReader::OscPacketReader(OscAlertHandler onAlert, OscIgnoredHandler onIgnored)
    : m_impl(new Impl)
{
    m_impl->onAlert = std::move(onAlert);
    m_impl->onIgnored = std::move(onIgnored);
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
    {
        wxLogDebug("OSC packet ignored: %zu bytes that are not OSC", size);
        m_impl->Ignored("not OSC", std::to_string(size) + " bytes");
    }
}

namespace
{

const char kDropped[] = "dropped";

// One line on standard error for a report of ignored or dropped messages.
void Tell(const ReportLimiter::Report& report)
{
    std::string line;
    if (report.reason == kDropped)
        line = std::to_string(report.count) + " OSC alert" + (report.count == 1 ? "" : "s") +
               " dropped: more than " + std::to_string(OscServer::OscQueueCapacity) +
               " were waiting for the window; the newest are kept";
    else if (report.count == 1)
        line = "OSC message ignored (" + report.reason + "): " + OneLogLine(report.detail);
    else
        line = std::to_string(report.count) + " OSC messages ignored in the last minute (" +
               report.reason + "), the last: " + OneLogLine(report.detail);
    std::fprintf(stderr, "Palisar: %s\n", line.c_str());
}

}  // namespace

struct OscServer::Impl
{
    int socket = -1;
    int wake[2] = {-1, -1};
    std::unique_ptr<OscPacketReader> reader;
    std::thread thread;
    AlertQueue queue{OscQueueCapacity};
    std::function<void()> onPending;
    // Used on the server's thread only.
    ReportLimiter reports;

    void Queue(const Alert& alert)
    {
        if (queue.Push(alert))
            onPending();
    }

    void Ignored(const char* reason, const std::string& why)
    {
        if (const auto report = reports.Note(reason, why, ReportLimiter::Clock::now()))
            Tell(*report);
    }

    // Until the next counted report is due; -1 (for ever) when none is.
    int PollTimeout() const
    {
        const auto due = reports.NextDue();
        if (!due)
            return -1;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*due - ReportLimiter::Clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }

    // Blocks until a datagram or the wake-up: no polling interval, so a
    // packet is read the moment it arrives.
    void Run()
    {
        std::vector<unsigned char> buffer(65536);
        pollfd fds[2] = {{socket, POLLIN, 0}, {wake[0], POLLIN, 0}};
        for (;;)
        {
            const int ready = poll(fds, 2, PollTimeout());
            if (ready < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (ready > 0)
            {
                // Readable can still mean nothing to read (a datagram with a
                // bad checksum is dropped only now): never block here.
                const ssize_t got = recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (got > 0)
                    reader->Read(buffer.data(), static_cast<size_t>(got));
                const auto now = ReportLimiter::Clock::now();
                if (const auto report = reports.Note(kDropped, "", now, queue.TakeDropped()))
                    Tell(*report);
            }
            for (const ReportLimiter::Report& report : reports.Due(ReportLimiter::Clock::now()))
                Tell(report);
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

std::deque<Alert> OscServer::TakeAlerts()
{
    return m_impl->queue.TakeAll();
}

std::unique_ptr<OscServer> OscServer::Start(const std::string& address, int port,
                                            std::function<void()> onPending, std::string* error)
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
    impl->onPending = std::move(onPending);
    Impl* receiver = impl.get();
    impl->reader = std::make_unique<OscPacketReader>(
        [receiver](const Alert& alert) { receiver->Queue(alert); },
        [receiver](const char* reason, const std::string& why) { receiver->Ignored(reason, why); });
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

namespace
{

// The options as named arguments: a string key, then the value.
void AddOptions(lo_message message, const AlertOptions& options)
{
    if (options.blinks)
    {
        lo_message_add_string(message, "blink");
        lo_message_add_int32(message, *options.blinks);
    }
    if (options.milliseconds)
    {
        lo_message_add_string(message, "seconds");
        lo_message_add_float(message, static_cast<float>(*options.milliseconds / 1000.0));
    }
    if (options.display.kind == DisplayChoice::Kind::All)
    {
        lo_message_add_string(message, "display");
        lo_message_add_string(message, "all");
    }
    else if (options.display.kind == DisplayChoice::Kind::One)
    {
        lo_message_add_string(message, "display");
        lo_message_add_int32(message, options.display.number);
    }
}

}  // namespace

bool SendOscAlert(const std::string& hostPort, const AlertWords& words, std::string* error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    // The library builds the datagram; the socket is ours, as on the
    // receiving side, since the library's own sender reaches IPv4 only.
    lo_message message = lo_message_new();
    lo_message_add_int32(message, words.identity);
    if (words.command != 'H')
    {
        const std::string colour =
            words.options.fill ? RgbColourText(*words.options.fill) : std::string(1, words.colour);
        lo_message_add_string(message, colour.c_str());
        const bool options = words.options.blinks || words.options.milliseconds ||
                             words.options.display.kind != DisplayChoice::Kind::Default;
        // Before options the text is sent even when empty, so that the
        // message reads the same to a receiver that always expects one.
        if (!words.text.empty() || options)
            lo_message_add_string(message, words.text.c_str());
        AddOptions(message, words.options);
    }
    size_t size = 0;
    void* datagram =
        lo_message_serialise(message, OscPathFor(words.command).c_str(), nullptr, &size);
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
