// The socket helper on POSIX systems (Linux): BSD sockets, poll, and a
// pipe for the server's wake-up.
#include "osc/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Storage and Peer copy socket addresses to and from OscPeer's byte array, so the array has to
// hold the largest address the system defines.
static_assert(sizeof(sockaddr_storage) <= sizeof(OscPeer::address), "a socket address fits");

namespace
{

sockaddr_storage Storage(const OscPeer& peer)
{
    // Starts zeroed, so a peer of length 0 comes out with family 0 (AF_UNSPEC) and fails the
    // family checks of the callers. The copy also gives the casts to sockaddr_in and sockaddr_in6
    // properly aligned storage.
    sockaddr_storage address{};
    std::memcpy(&address, peer.address.data(), std::min(peer.length, sizeof address));
    return address;
}

OscPeer Peer(const sockaddr* address, socklen_t length)
{
    OscPeer peer;
    // The length is capped because a system call may report an address longer than the buffer it
    // filled.
    peer.length = std::min<std::size_t>(length, sizeof(sockaddr_storage));
    std::memcpy(peer.address.data(), address, peer.length);
    return peer;
}

int Reusable(int fd)
{
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// The interface for IP_ADD_MEMBERSHIP and IP_MULTICAST_IF: by its IPv4
// address or by its name; none (the system's choice) when empty.
bool ReadInterface(const std::string& name, ip_mreqn* request, std::string* error)
{
    // The request must come in zeroed: an empty name leaves it untouched, and zero in both the
    // address and the index is what lets the system choose.
    if (name.empty())
        return true;
    if (inet_pton(AF_INET, name.c_str(), &request->imr_address) == 1)
        return true;
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0)
    {
        *error = "OscInterface=" + name.substr(0, 40) +
                 " is neither an IPv4 address nor an interface of this machine";
        return false;
    }
    request->imr_ifindex = static_cast<int>(index);
    return true;
}

// Only the groups a socket joined itself, whatever other sockets of the
// machine joined on the same port.
void OwnGroupsOnly(int fd)
{
#ifdef IP_MULTICAST_ALL
    // Linux has this option on by default, and a socket bound to the wildcard address then also
    // gets datagrams of groups that other sockets joined. With a group socket open beside it, one
    // group datagram would be read twice.
    const int off = 0;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#endif
#ifdef IPV6_MULTICAST_ALL
    const int off6 = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off6, sizeof off6);
#endif
}

int Fd(SocketHandle socket)
{
    return static_cast<int>(socket);
}

}  // namespace

std::string OscPeerText(const OscPeer& peer, bool withPort)
{
    const sockaddr_storage address = Storage(peer);
    char host[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET && peer.length >= sizeof(sockaddr_in))
    {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        const unsigned port = ntohs(v4->sin_port);
        return withPort ? std::string(host) + ":" + std::to_string(port) : std::string(host);
    }
    if (address.ss_family == AF_INET6 && peer.length >= sizeof(sockaddr_in6))
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        const unsigned port = ntohs(v6->sin6_port);
        return withPort ? "[" + std::string(host) + "]:" + std::to_string(port) : std::string(host);
    }
    return "an unknown address";
}

bool ParseIpAddress(const std::string& numeric, IpAddress* address)
{
    IpAddress ip;
    // Only the first four bytes are written and the other twelve stay zero. IsWildcardAddress
    // relies on that, as it looks at all sixteen for either family.
    if (inet_pton(AF_INET, numeric.c_str(), ip.bytes.data()) == 1)
    {
        *address = ip;
        return true;
    }
    if (inet_pton(AF_INET6, numeric.c_str(), ip.bytes.data()) == 1)
    {
        ip.v6 = true;
        *address = ip;
        return true;
    }
    return false;
}

bool PeerIpAddress(const OscPeer& peer, IpAddress* address)
{
    const sockaddr_storage storage = Storage(peer);
    IpAddress ip;
    if (storage.ss_family == AF_INET && peer.length >= sizeof(sockaddr_in))
        std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, 4);
    else if (storage.ss_family == AF_INET6 && peer.length >= sizeof(sockaddr_in6))
    {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            std::memcpy(ip.bytes.data(), v6.s6_addr + 12, 4);
        else
        {
            ip.v6 = true;
            std::memcpy(ip.bytes.data(), v6.s6_addr, 16);
        }
    }
    else
        return false;
    *address = ip;
    return true;
}

bool ResolveUdpTargets(const std::string& hostPort, std::vector<UdpTarget>* targets,
                       std::string* error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type it
    // knows.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = "cannot resolve " + host + ": " + gai_strerror(lookup);
        return false;
    }
    targets->clear();
    for (int family : {AF_INET, AF_INET6})
        for (const addrinfo* a = found; a; a = a->ai_next)
            if (a->ai_family == family)
            {
                UdpTarget target;
                target.address = Peer(a->ai_addr, a->ai_addrlen);
                target.v6 = family == AF_INET6;
                targets->push_back(target);
            }
    // Peer has copied the address bytes, so no target points into this list any more.
    freeaddrinfo(found);
    if (targets->empty())
        *error = host + " has no IPv4 or IPv6 address";
    return !targets->empty();
}

SocketHandle OpenUnicastSocket(const OscListen& listen, bool shared, std::string* error)
{
    const std::string where = "OSC on " + listen.bind + " port " + std::to_string(listen.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST keeps the bind text from being looked up as a name: "localhost" fails here
    // without a name server being asked.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup =
        getaddrinfo(listen.bind.c_str(), std::to_string(listen.port).c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = where + ": not an address of this machine (" + gai_strerror(lookup) + ")";
        return NoSocket;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    // Both options go on before bind, because that is when the system decides whether an address
    // may be shared. Without SO_REUSEADDR, binding an address and port already in use fails, which
    // is how an unshared socket finds out.
    if (fd >= 0 && shared)
    {
        Reusable(fd);
        OwnGroupsOnly(fd);
    }
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0)
    {
        *error = where + ": " + std::strerror(errno);
        // Closing comes after the message is made, since close may change errno.
        if (fd >= 0)
            close(fd);
        freeaddrinfo(found);
        return NoSocket;
    }
    freeaddrinfo(found);
    return fd;
}

SocketHandle OpenGroupSocket(const OscListen& listen, std::string* error)
{
    const std::string where = "OSC group " + listen.group + " port " + std::to_string(listen.port);
    ip_mreqn request{};
    // The interface is read before the socket is opened, so a bad name leaves no descriptor to
    // close.
    if (!ReadInterface(listen.interfaceName, &request, error))
        return NoSocket;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(static_cast<uint16_t>(listen.port));
    // The result needs no check as long as callers ask IsIpv4Multicast first, as OpenOscSockets
    // does; that parses the same text with the same function.
    inet_pton(AF_INET, listen.group.c_str(), &group.sin_addr);
    request.imr_multiaddr = group.sin_addr;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Bound to the group's address, the socket gets that group's datagrams
    // on the port and nothing sent to the machine's own addresses.
    if (fd < 0 || Reusable(fd) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0)
    {
        *error = where + ": " + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return NoSocket;
    }
    OwnGroupsOnly(fd);
    return fd;
}

bool GroupOverlapsUnicast(const OscListen& listen)
{
    return IsWildcardAddress(listen.bind);
}

void CloseSocket(SocketHandle socket)
{
    if (socket != NoSocket)
        close(Fd(socket));
}

long ReceiveDatagram(SocketHandle socket, void* buffer, std::size_t size, OscPeer* from)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Readable can still mean nothing to read (a datagram with a bad
    // checksum is dropped only now): never block here.
    const ssize_t got = recvfrom(Fd(socket), buffer, size, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&address), &length);
    // A result of 0 is an empty datagram, not an end or an error, so only negative values become
    // -1. A datagram longer than `size` is cut to it and the rest is lost. `from` is left as it
    // was on failure.
    if (got < 0)
        return -1;
    *from = Peer(reinterpret_cast<const sockaddr*>(&address), length);
    return static_cast<long>(got);
}

bool WaitForDatagram(SocketHandle socket, std::chrono::milliseconds timeout)
{
    pollfd fds = {Fd(socket), POLLIN, 0};
    // poll takes a negative timeout as no limit, so -5 is raised to 0 and returns at once. The
    // upper bound, one day in milliseconds, keeps the cast to int from overflowing.
    const auto wait = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 86400000);
    const int ready = poll(&fds, 1, static_cast<int>(wait));
    return ready > 0;
}

// The wake-up is a pipe: Wake writes a byte, which ends the poll.
struct DatagramWaiter::Impl
{
    std::vector<SocketHandle> sockets;
    int wake[2] = {-1, -1};
    // Same order as `sockets`, with the pipe's reading end added last. Wait's indices are used by
    // Receive on `sockets`, so the two lists must stay in step.
    std::vector<pollfd> fds;

    ~Impl()
    {
        for (SocketHandle socket : sockets)
            CloseSocket(socket);
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }
};

DatagramWaiter::DatagramWaiter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

DatagramWaiter::~DatagramWaiter() = default;

std::unique_ptr<DatagramWaiter> DatagramWaiter::Open(std::vector<SocketHandle> sockets,
                                                     std::string* error)
{
    auto impl = std::make_unique<Impl>();
    // The sockets are handed over before anything can fail: on the early return below, Impl's
    // destructor closes them and skips the pipe ends still at -1.
    impl->sockets = std::move(sockets);
    if (pipe2(impl->wake, O_CLOEXEC) != 0)
    {
        *error = std::strerror(errno);
        return nullptr;
    }
    for (SocketHandle socket : impl->sockets)
        impl->fds.push_back({Fd(socket), POLLIN, 0});
    impl->fds.push_back({impl->wake[0], POLLIN, 0});
    return std::make_unique<DatagramWaiter>(std::move(impl));
}

DatagramWaiter::Outcome DatagramWaiter::Wait(std::chrono::milliseconds timeout,
                                             std::vector<std::size_t>* ready)
{
    ready->clear();
    // A longer timeout than a day ends as TimedOut after that day. Negative values become -1,
    // poll's own sign for no limit.
    const int wait =
        timeout.count() < 0
            ? -1
            : static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 86400000));
    std::vector<pollfd>& fds = m_impl->fds;
    int count;
    // A signal that interrupts poll is no outcome of its own: the call is made again, with the
    // full timeout.
    do
        count = poll(fds.data(), fds.size(), wait);
    while (count < 0 && errno == EINTR);
    if (count < 0)
        return Outcome::Failed;
    // Looked at before the sockets, so a wake-up wins over waiting datagrams. The byte is not read
    // out of the pipe, so once Wake has been called, later Waits return Woken at once too.
    if (fds.back().revents)
        return Outcome::Woken;
    if (count == 0)
        return Outcome::TimedOut;
    // The bound leaves out the last entry, the pipe. Error conditions count as ready as well as
    // data, so Receive on a listed socket can still return -1.
    for (std::size_t i = 0; i + 1 < fds.size(); ++i)
        if (fds[i].revents)
            ready->push_back(i);
    return Outcome::Readable;
}

long DatagramWaiter::Receive(std::size_t index, void* buffer, std::size_t size, OscPeer* from)
{
    return ReceiveDatagram(m_impl->sockets.at(index), buffer, size, from);
}

void DatagramWaiter::Wake()
{
    const char stop = 1;
    ssize_t written;
    // The byte stays in the pipe, so a Wake given while no Wait is under way is not lost.
    do
        written = write(m_impl->wake[1], &stop, 1);
    while (written < 0 && errno == EINTR);
}

UdpSender::UdpSender(int ttl, std::string interfaceName)
    : m_ttl(ttl), m_interface(std::move(interfaceName))
{}

UdpSender::~UdpSender()
{
    CloseSocket(m_v4);
    CloseSocket(m_v6);
}

SocketHandle UdpSender::Socket(bool v6)
{
    // A reference to the member, so that the assignment at the end keeps the socket for later
    // sends. After a failure the member is still NoSocket and the next call tries again.
    SocketHandle& handle = v6 ? m_v6 : m_v4;
    if (handle != NoSocket)
        return handle;
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        m_error = std::strerror(errno);
        return NoSocket;
    }
    if (!v6)
    {
        const unsigned char ttl = static_cast<unsigned char>(m_ttl);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ip_mreqn request{};
        std::string unused;
        // An interface that cannot be read does not stop the sender: the option is left unset and
        // the system picks the way out.
        if (!m_interface.empty() && ReadInterface(m_interface, &request, &unused))
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request);
    }
    else
    {
        const int hops = m_ttl;
        setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    }
    handle = fd;
    return handle;
}

SocketHandle UdpSender::SocketFor(const UdpTarget& to)
{
    return Socket(to.v6);
}

bool UdpSender::Send(const OscPeer& to, const void* data, std::size_t size)
{
    const sockaddr_storage address = Storage(to);
    // An unknown peer has family 0 and is turned away here, before a socket is made for it.
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6)
        return false;
    const SocketHandle socket = Socket(address.ss_family == AF_INET6);
    if (socket == NoSocket || size == 0)
        return false;
    // When the send buffer is full the call fails at once instead of waiting, and the datagram is
    // dropped with a false result.
    const ssize_t sent =
        sendto(Fd(socket), data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
               static_cast<socklen_t>(to.length));
    if (sent == static_cast<ssize_t>(size))
        return true;
    m_error = std::strerror(errno);
    return false;
}
