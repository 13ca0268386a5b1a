// The OSC library's side of the OSC road: packet reading through its
// dispatcher, and sending.
#include "osc/OscServer.h"

#include "osc/AlertQueue.h"
#include "osc/OscMapping.h"
#include "voice/ReportLimiter.h"
#include "voice/Voice.h"

#include <lo/lo.h>
#include <wx/log.h>

#include <algorithm>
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
    OscRequestHandler onRequest;
    OscIgnoredHandler onIgnored;
    OscAddressing addressing;
    lo_server server = nullptr;
    // The sender of the datagram being read, its number and size.
    OscPeer from;
    std::uint64_t datagram = 0;
    std::size_t datagramBytes = 0;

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

// An address is a pattern when it holds one of the characters OSC gives a
// meaning, or the "//" that stands for any number of levels.
bool IsPattern(const std::string& path)
{
    return path.find_first_of("*?[]{}") != std::string::npos ||
           path.find("//") != std::string::npos;
}

// /palisar/NAME/show and the like: an address meant for some station.
bool IsStationShaped(const std::string& path)
{
    static const char kRoot[] = "/palisar/";
    const size_t root = sizeof kRoot - 1;
    if (path.compare(0, root, kRoot) != 0)
        return false;
    const size_t slash = path.find('/', root);
    if (slash == std::string::npos || slash == root)
        return false;
    const std::string method = path.substr(slash + 1);
    for (const char* known : {"show", "hide", "toggle", "flash", "query"})
        if (method == known)
            return true;
    return false;
}

int OnMessage(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
              void* userData)
{
    auto* impl = static_cast<OscPacketReader::Impl*>(userData);
    const OscAddressMatch match = MatchOscAddress(path, impl->addressing);
    switch (match.outcome)
    {
        case OscAddressMatch::NotOurs:
            wxLogDebug("OSC message for another station: %s", OneLogLine(path));
            return 0;
        case OscAddressMatch::Ambiguous:
        {
            const std::string why =
                "address " + std::string(path) + " matches more than one method";
            wxLogDebug("OSC message ignored: %s", why);
            impl->Ignored("ambiguous address", why);
            return 0;
        }
        case OscAddressMatch::TooComplex:
        {
            const std::string why = "address " + std::string(path) + " is longer than " +
                                    std::to_string(OscAddressLimit) + " bytes or has more than " +
                                    std::to_string(OscWildcardLimit) + " '*'";
            wxLogDebug("OSC message ignored: %s", why);
            impl->Ignored("address too complex", why);
            return 0;
        }
        case OscAddressMatch::Unknown:
        case OscAddressMatch::Method: break;
    }

    OscRequest request;
    request.from = impl->from;
    request.datagram = impl->datagram;
    request.datagramBytes = impl->datagramBytes;
    if (match.outcome == OscAddressMatch::Method && match.command == OscQueryCommand)
    {
        if (argc != 0)
        {
            const std::string why = std::string(path) + " takes no arguments";
            wxLogDebug("OSC message ignored: %s", why);
            impl->Ignored(OscRefusalText(OscRefusal::ArgumentCount), why);
            return 0;
        }
        request.query = true;
        impl->onRequest(request);
        return 0;
    }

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
    // A pattern or a station's own address means the method it matched,
    // read as the plain one; an unknown address is refused by the mapping
    // under its own name.
    const std::string mapped =
        match.outcome == OscAddressMatch::Method ? OscPathFor(match.command) : std::string(path);
    std::string why;
    OscRefusal refusal = OscRefusal::UnknownPath;
    if (const auto alert = MapOscMessage(mapped, args, &why, &refusal))
    {
        request.alert = *alert;
        impl->onRequest(request);
    }
    else
    {
        wxLogDebug("OSC message ignored: %s", why);
        impl->Ignored(OscRefusalText(refusal), why);
    }
    return 0;  // handled: no other method is asked
}

// The dispatcher needs a server object, but this one must never receive
// anything itself: the sockets that do are our own, bound and joined as
// the settings say, which the library cannot do. A local socket under a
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

std::vector<OscMethod> DefaultOscMethods()
{
    std::vector<OscMethod> methods;
    for (char command : {'S', 'H', 'T', 'F'})
        methods.push_back({OscPathFor(command), command});
    return methods;
}

OscAddressMatch MatchOscAddress(const std::string& path, const OscAddressing& addressing)
{
    OscAddressMatch match;
    const bool pattern = IsPattern(path);
    if (pattern)
    {
        size_t stars = 0;
        for (char c : path)
            stars += c == '*';
        if (path.size() > OscAddressLimit || stars > size_t(OscWildcardLimit))
        {
            match.outcome = OscAddressMatch::TooComplex;
            return match;
        }
    }
    for (const OscMethod& method : addressing.methods)
    {
        const bool matches = pattern ? lo_pattern_match(method.path.c_str(), path.c_str()) != 0
                                     : method.path == path;
        if (!matches)
            continue;
        if (match.outcome == OscAddressMatch::Method && match.command != method.command)
        {
            match.outcome = OscAddressMatch::Ambiguous;
            return match;
        }
        match.outcome = OscAddressMatch::Method;
        match.command = method.command;
    }
    if (match.outcome == OscAddressMatch::Method)
        return match;
    match.outcome = addressing.quietForOthers && (pattern || IsStationShaped(path))
                        ? OscAddressMatch::NotOurs
                        : OscAddressMatch::Unknown;
    return match;
}

PeerAddress ToPeerAddress(const OscPeer& peer)
{
    static_assert(sizeof(sockaddr_storage) <= sizeof(PeerAddress::bytes));
    PeerAddress address;
    address.length = std::min<std::size_t>(peer.length, sizeof(peer.address));
    std::memcpy(address.bytes.data(), &peer.address, address.length);
    return address;
}

OscPeer ToOscPeer(const PeerAddress& address)
{
    OscPeer peer;
    const std::size_t length = std::min(address.length, sizeof(peer.address));
    std::memcpy(&peer.address, address.bytes.data(), length);
    peer.length = static_cast<socklen_t>(length);
    return peer;
}

std::string OscPeerHost(const OscPeer& peer)
{
    if (peer.address.ss_family == AF_INET && peer.length >= sizeof(sockaddr_in))
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer.address);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (peer.address.ss_family == AF_INET6 && peer.length >= sizeof(sockaddr_in6))
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer.address);
        return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    return std::string(reinterpret_cast<const char*>(&peer.address),
                       std::min<size_t>(peer.length, sizeof peer.address));
}

std::string OscPeerText(const OscPeer& peer, bool withPort)
{
    char host[INET6_ADDRSTRLEN] = "";
    unsigned port = 0;
    if (peer.address.ss_family == AF_INET && peer.length >= sizeof(sockaddr_in))
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer.address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
        return withPort ? std::string(host) + ":" + std::to_string(port) : std::string(host);
    }
    if (peer.address.ss_family == AF_INET6 && peer.length >= sizeof(sockaddr_in6))
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer.address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
        return withPort ? "[" + std::string(host) + "]:" + std::to_string(port) : std::string(host);
    }
    return "an unknown address";
}

OscPacketReader::OscPacketReader(OscAlertHandler onAlert, OscIgnoredHandler onIgnored)
    : OscPacketReader(
          [onAlert = std::move(onAlert)](const OscRequest& request) {
              if (!request.query)
                  onAlert(request.alert);
          },
          std::move(onIgnored), OscAddressing())
{}

OscPacketReader::OscPacketReader(OscRequestHandler onRequest, OscIgnoredHandler onIgnored,
                                 OscAddressing addressing)
    : m_impl(new Impl)
{
    m_impl->onRequest = std::move(onRequest);
    m_impl->onIgnored = std::move(onIgnored);
    m_impl->addressing = std::move(addressing);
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

void OscPacketReader::Read(const void* data, size_t size, const OscPeer& from)
{
    if (!m_impl->server || size == 0)
        return;
    m_impl->from = from;
    ++m_impl->datagram;
    m_impl->datagramBytes = size;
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
const char kRefused[] = "refused ";
// Senders refused are counted each on their own, up to this many at a
// time; beyond, the rest together (a flood with forged addresses must not
// grow the program).
constexpr size_t kReasonsKept = 256;
const char kRefusedOthers[] = "refused other addresses";

// One line on standard error for a report of ignored, refused or dropped
// messages.
void Tell(const ReportLimiter::Report& report)
{
    std::string line;
    if (report.reason == kDropped)
        line = std::to_string(report.count) + " OSC request" + (report.count == 1 ? "" : "s") +
               " dropped: more than " + std::to_string(OscServer::OscQueueCapacity) +
               " were waiting for the window; the newest are kept";
    else if (report.reason.compare(0, sizeof kRefused - 1, kRefused) == 0)
    {
        const std::string who = "from " + report.reason.substr(sizeof kRefused - 1);
        line = report.count == 1 ? "OSC " + who + " refused: " + report.detail
                                 : std::to_string(report.count) + " OSC datagrams " + who +
                                       " refused in the last minute (" + report.detail + ")";
    }
    else if (report.count == 1)
        line = "OSC message ignored (" + report.reason + "): " + OneLogLine(report.detail);
    else
        line = std::to_string(report.count) + " OSC messages ignored in the last minute (" +
               report.reason + "), the last: " + OneLogLine(report.detail);
    Say(line);
}

}  // namespace

struct OscServer::Impl
{
    std::vector<int> sockets;
    int wake[2] = {-1, -1};
    std::unique_ptr<OscPacketReader> reader;
    std::function<bool(const OscPeer&)> admit;
    std::string refusedBecause;
    std::thread thread;
    BoundedQueue<OscRequest> queue{OscQueueCapacity};
    std::function<void()> onPending;
    // Used on the server's thread only.
    ReportLimiter reports;

    void Queue(const OscRequest& request)
    {
        if (queue.Push(request))
            onPending();
    }

    void Ignored(const char* reason, const std::string& why)
    {
        if (const auto report = reports.Note(reason, why, ReportLimiter::Clock::now()))
            Tell(*report);
    }

    void Refused(const OscPeer& from)
    {
        const auto now = ReportLimiter::Clock::now();
        std::string reason = kRefused + OscPeerText(from, false);
        if (reports.Size() >= kReasonsKept)
            reports.ForgetQuiet(now);
        if (reports.Size() >= kReasonsKept)
            reason = kRefusedOthers;
        if (const auto report = reports.Note(reason, refusedBecause, now))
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

    // One datagram waiting on `fd`, if any.
    void Receive(int fd, std::vector<unsigned char>& buffer)
    {
        OscPeer from;
        from.length = sizeof from.address;
        // Readable can still mean nothing to read (a datagram with a bad
        // checksum is dropped only now): never block here.
        const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from.address), &from.length);
        if (got < 0)
            return;
        // Who sent it is checked before a byte of it is read.
        if (admit && !admit(from))
        {
            Refused(from);
            return;
        }
        if (got > 0)
            reader->Read(buffer.data(), static_cast<size_t>(got), from);
    }

    // Blocks until a datagram or the wake-up: no polling interval, so a
    // packet is read the moment it arrives.
    void Run()
    {
        std::vector<unsigned char> buffer(65536);
        std::vector<pollfd> fds;
        for (int fd : sockets)
            fds.push_back({fd, POLLIN, 0});
        fds.push_back({wake[0], POLLIN, 0});
        for (;;)
        {
            const int ready = poll(fds.data(), fds.size(), PollTimeout());
            if (ready < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds.back().revents)
                return;
            if (ready > 0)
            {
                for (size_t i = 0; i + 1 < fds.size(); ++i)
                    if (fds[i].revents)
                        Receive(fds[i].fd, buffer);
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
        for (int fd : sockets)
            close(fd);
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }
};

OscServer::OscServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

OscServer::~OscServer() = default;

std::deque<OscRequest> OscServer::TakeRequests()
{
    return m_impl->queue.TakeAll();
}

std::unique_ptr<OscServer> OscServer::Start(OscServerSetup setup, std::function<void()> onPending,
                                            std::string* error)
{
    auto impl = std::make_unique<Impl>();
    impl->sockets = std::move(setup.sockets);
    impl->admit = std::move(setup.admit);
    impl->refusedBecause = std::move(setup.refusedBecause);
    if (pipe2(impl->wake, O_CLOEXEC) != 0)
    {
        *error = std::strerror(errno);
        return nullptr;
    }
    impl->onPending = std::move(onPending);
    Impl* receiver = impl.get();
    impl->reader = std::make_unique<OscPacketReader>(
        [receiver](const OscRequest& request) { receiver->Queue(request); },
        [receiver](const char* reason, const std::string& why) { receiver->Ignored(reason, why); },
        std::move(setup.addressing));
    if (!impl->reader->IsOk())
    {
        *error = "the OSC library cannot start";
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

std::vector<char> OscAlertDatagram(const AlertWords& words, const std::string& station)
{
    std::string path = OscPathFor(words.command);
    if (!station.empty())
        path = "/palisar/" + station + path.substr(std::string("/palisar").size());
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
    void* bytes = lo_message_serialise(message, path.c_str(), nullptr, &size);
    lo_message_free(message);
    std::vector<char> datagram;
    if (bytes)
        datagram.assign(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
    std::free(bytes);
    return datagram;
}

std::vector<char> OscAlertDatagram(char command, unsigned char identity, char colour,
                                   const std::string& text, const std::string& station)
{
    AlertWords words;
    words.command = command;
    words.identity = identity;
    words.colour = colour;
    words.text = text;
    return OscAlertDatagram(words, station);
}

bool SendOscAlert(const std::string& hostPort, const AlertWords& words, std::string* error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    // The library builds the datagram; the socket is ours, as on the
    // receiving side, since the library's own sender reaches IPv4 only.
    const std::vector<char> datagram = OscAlertDatagram(words);
    if (datagram.empty())
    {
        *error = "cannot build the OSC message";
        return false;
    }
    std::string reason;
    const bool sent = SendDatagram(host, port, datagram.data(), datagram.size(), &reason);
    if (!sent)
        *error = "cannot send to " + hostPort + ": " + reason;
    return sent;
}
