// The socket helper on Windows: Winsock 2 (started once, on first use),
// WSAPoll, and for the server's wake-up a pair of loopback UDP sockets
// connected to each other. The wake-up never relies on closesocket to end
// a wait on another thread: Winsock does not promise that, and under Wine
// a recv so interrupted returns WSAEINVAL rather than ending cleanly.
#include "osc/Sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <mstcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

// Peer and Storage copy up to a whole sockaddr_storage into and out of OscPeer::address, so a
// smaller array there would be overrun.
static_assert(sizeof(sockaddr_storage) <= sizeof(OscPeer::address), "a socket address fits");

namespace
{

// The static local is initialised once even when threads race to it, and each later call returns
// that first result. A failed start is therefore not tried again in this process.
bool StartWinsock()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The system's words for a Winsock error, with its number.
std::string ErrorText(int code)
{
    char text[256] = "";
    // FORMAT_MESSAGE_IGNORE_INSERTS matters because no arguments are passed: a system text with a
    // placeholder such as %1 would otherwise look for one. On failure the length is 0 and the
    // fallback words below are used.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string said(text, length);
    // System messages usually end in a full stop and a line break; trimming them lets the number
    // follow on the same line.
    while (!said.empty() &&
           (said.back() == '\r' || said.back() == '\n' || said.back() == '.' || said.back() == ' '))
        said.pop_back();
    if (said.empty())
        said = "Winsock error";
    return said + " (" + std::to_string(code) + ")";
}

// Call this straight after the failing call. Another Winsock call, closesocket included, may
// change the stored code, which is why the callers here build their message before they close
// anything.
std::string LastError()
{
    return ErrorText(WSAGetLastError());
}

SOCKET Sock(SocketHandle socket)
{
    return static_cast<SOCKET>(socket);
}

SocketHandle Handle(SOCKET socket)
{
    // The rest of the program compares with NoSocket, so Winsock's own invalid value must not pass
    // through as if it were a handle.
    return socket == INVALID_SOCKET ? NoSocket : static_cast<SocketHandle>(socket);
}

// Copies into a zeroed structure with the alignment the sockaddr casts need. A peer of length 0
// thus comes out with family 0, which matches neither AF_INET nor AF_INET6, so the callers' family
// tests turn it away.
sockaddr_storage Storage(const OscPeer& peer)
{
    sockaddr_storage address{};
    std::memcpy(&address, peer.address.data(), std::min(peer.length, sizeof address));
    return address;
}

OscPeer Peer(const sockaddr* address, std::size_t length)
{
    OscPeer peer;
    // The cut keeps the copy inside OscPeer::address, and peer.length then tells how many of its
    // bytes count.
    peer.length = std::min(length, sizeof(sockaddr_storage));
    std::memcpy(peer.address.data(), address, peer.length);
    return peer;
}

// Every UDP socket here: not inherited by programs started from this one,
// never blocking, and not failing its next receive because a datagram it
// sent met a closed port (Winsock reports the ICMP answer as
// WSAECONNRESET on the socket that sent).
SOCKET UdpSocket(int family)
{
    if (!StartWinsock())
        return INVALID_SOCKET;
    const SOCKET s = socket(family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // Non-blocking mode is more than a convenience: the loop in DatagramWaiter::Wait that empties
    // the wake-up socket ends only because recv fails once nothing is left.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    return s;
}

// Returns 0 on success, as setsockopt does. It has to come before bind, since the option decides
// whether the bind may share a port already taken.
int Reusable(SOCKET s)
{
    const BOOL on = TRUE;
    return setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
}

// The interface for IP_ADD_MEMBERSHIP and IP_MULTICAST_IF: by its IPv4
// address or by its name, which Winsock takes as the index in the form
// 0.0.0.N; none (the system's choice) when empty.
bool ReadInterface(const std::string& name, in_addr* address, std::string* error)
{
    // Set first, so that an empty name returns true with the system's choice. The error text is
    // written only when the name is neither an address nor a known interface.
    address->s_addr = htonl(INADDR_ANY);
    if (name.empty())
        return true;
    if (inet_pton(AF_INET, name.c_str(), address) == 1)
        return true;
    const ULONG index = if_nametoindex(name.c_str());
    if (index == 0)
    {
        *error = "OscInterface=" + name.substr(0, 40) +
                 " is neither an IPv4 address nor an interface of this machine";
        return false;
    }
    address->s_addr = htonl(index);
    return true;
}

}  // namespace

std::string OscPeerText(const OscPeer& peer, bool withPort)
{
    const sockaddr_storage address = Storage(peer);
    char host[INET6_ADDRSTRLEN] = "";
    // The length is tested as well as the family, because Storage fills a cut-off address with
    // zeros and those would print as if they were part of it.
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
        // The brackets keep the port apart from the address's own colons: ::1 with port 9000
        // becomes [::1]:9000.
        return withPort ? "[" + std::string(host) + "]:" + std::to_string(port) : std::string(host);
    }
    return "an unknown address";
}

// Takes numeric text only, so no name is looked up. The result is built in a local and copied out
// on success, which leaves *address untouched when false is returned. An IPv4 address fills the
// first four bytes.
bool ParseIpAddress(const std::string& numeric, IpAddress* address)
{
    if (!StartWinsock())
        return false;
    IpAddress ip;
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
        // An IPv4 host seen through an IPv6 socket has the form ::ffff:192.168.1.20. Its last four
        // bytes, from offset 12, are taken as plain IPv4, so the same host gives the same
        // IpAddress by either route.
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
    if (!StartWinsock())
    {
        *error = "cannot resolve " + host + ": Winsock does not start";
        return false;
    }
    // Both families are asked for in one lookup. AI_NUMERICSERV makes the port digits only, so a
    // service name fails instead of being looked up.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = "cannot resolve " + host + ": " + ErrorText(lookup);
        return false;
    }
    // Cleared only once the lookup has succeeded; after an earlier failure the caller's list still
    // holds what it held before.
    targets->clear();
    // Two passes over the same list put every IPv4 address ahead of the IPv6 ones and keep the
    // resolver's order within each family. Found as A6, B4, C6, the targets become B4, A6, C6.
    for (int family : {AF_INET, AF_INET6})
        for (const addrinfo* a = found; a; a = a->ai_next)
            if (a->ai_family == family)
            {
                UdpTarget target;
                target.address = Peer(a->ai_addr, a->ai_addrlen);
                target.v6 = family == AF_INET6;
                targets->push_back(target);
            }
    // Peer has copied each address, so the targets do not depend on this list.
    freeaddrinfo(found);
    if (targets->empty())
        *error = host + " has no IPv4 or IPv6 address";
    return !targets->empty();
}

SocketHandle OpenUnicastSocket(const OscListen& listen, bool shared, std::string* error)
{
    const std::string where = "OSC on " + listen.bind + " port " + std::to_string(listen.port);
    if (!StartWinsock())
    {
        *error = where + ": Winsock does not start";
        return NoSocket;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST refuses a host name here instead of asking the name service, so the bind
    // setting must be a numeric address.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup =
        getaddrinfo(listen.bind.c_str(), std::to_string(listen.port).c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = where + ": not an address of this machine (" + ErrorText(lookup) + ")";
        return NoSocket;
    }
    // The first result decides the family, so an IPv6 bind address gets an IPv6 socket. Sharing is
    // set before the bind, and a failure to set it is left for bind to show.
    const SOCKET s = UdpSocket(found->ai_family);
    if (s != INVALID_SOCKET && shared)
        Reusable(s);
    if (s == INVALID_SOCKET ||
        bind(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) == SOCKET_ERROR)
    {
        *error = where + ": " + LastError();
        // Only after LastError has read the code of the call that failed.
        if (s != INVALID_SOCKET)
            closesocket(s);
        freeaddrinfo(found);
        return NoSocket;
    }
    freeaddrinfo(found);
    return Handle(s);
}

SocketHandle OpenGroupSocket(const OscListen& listen, std::string* error)
{
    const std::string where = "OSC group " + listen.group + " port " + std::to_string(listen.port);
    ip_mreq request{};
    // Read before any socket exists, so this failure has nothing to close, and *error already
    // holds ReadInterface's words.
    if (!ReadInterface(listen.interfaceName, &request.imr_interface, error))
        return NoSocket;
    inet_pton(AF_INET, listen.group.c_str(), &request.imr_multiaddr);
    // Winsock binds no socket to a group's address: this one takes the
    // port on every address, and the group's datagrams once joined.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<u_short>(listen.port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    // The chain stops at the first step that fails, which leaves that step's code for LastError.
    // Sharing must precede the bind, and the join comes last, on a socket that already has its
    // port.
    const SOCKET s = UdpSocket(AF_INET);
    if (s == INVALID_SOCKET || Reusable(s) != 0 ||
        bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) == SOCKET_ERROR ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                   sizeof request) == SOCKET_ERROR)
    {
        *error = where + ": " + LastError();
        if (s != INVALID_SOCKET)
            closesocket(s);
        return NoSocket;
    }
    return Handle(s);
}

// The group's socket holds the port on every address here.
bool GroupOverlapsUnicast(const OscListen&)
{
    return true;
}

// NoSocket is accepted and ignored, so owners can close handles they never opened, as UdpSender
// does for a family it never used.
void CloseSocket(SocketHandle socket)
{
    if (socket != NoSocket)
        closesocket(Sock(socket));
}

// Returns the datagram's size, which may be 0 for an empty one, or -1 for any error. That includes
// nothing waiting, and a datagram larger than the buffer, which Winsock reports as an error after
// cutting it. *from is written only on success.
long ReceiveDatagram(SocketHandle socket, void* buffer, std::size_t size, OscPeer* from)
{
    sockaddr_storage address{};
    int length = sizeof address;
    const int got = recvfrom(Sock(socket), static_cast<char*>(buffer),
                             static_cast<int>(std::min<std::size_t>(size, 65536)), 0,
                             reinterpret_cast<sockaddr*>(&address), &length);
    if (got == SOCKET_ERROR)
        return -1;
    *from = Peer(reinterpret_cast<const sockaddr*>(&address), static_cast<std::size_t>(length));
    return got;
}

bool WaitForDatagram(SocketHandle socket, std::chrono::milliseconds timeout)
{
    WSAPOLLFD fd{};
    fd.fd = Sock(socket);
    fd.events = POLLRDNORM;
    // A negative timeout becomes 0 and returns at once, where WSAPoll would take it as a wait
    // without end. The upper bound is one day, which fits the INT of the call. A failed poll gives
    // false, just as a timeout does.
    const auto wait = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 86400000);
    return WSAPoll(&fd, 1, static_cast<INT>(wait)) > 0;
}

struct DatagramWaiter::Impl
{
    // Owned here: the destructor closes them. Their order gives the indices that Wait reports and
    // Receive takes.
    std::vector<SocketHandle> sockets;
    // Wake sends one byte from `wakeFrom` to `wakeTo`, each connected to
    // the other on the loopback address, so that no one else's datagram
    // reaches `wakeTo`; the flag says it was Wake that sent it.
    SOCKET wakeTo = INVALID_SOCKET;
    SOCKET wakeFrom = INVALID_SOCKET;
    // Atomic because Wake sets it on one thread while Wait reads it on another.
    std::atomic<bool> woken{false};
    // One entry for each of `sockets`, in the same order, then `wakeTo` last. Wait depends on
    // both.
    std::vector<WSAPOLLFD> fds;

    ~Impl()
    {
        for (SocketHandle socket : sockets)
            CloseSocket(socket);
        for (SOCKET s : {wakeTo, wakeFrom})
            if (s != INVALID_SOCKET)
                closesocket(s);
    }

    bool OpenWake()
    {
        wakeTo = UdpSocket(AF_INET);
        wakeFrom = UdpSocket(AF_INET);
        if (wakeTo == INVALID_SOCKET || wakeFrom == INVALID_SOCKET)
            return false;
        // The port stays 0, so the system picks a free one for each socket. Both must be bound and
        // their ports read with getsockname before either can be connected to the other. If a step
        // fails, the destructor closes whatever was opened.
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in to{}, from{};
        int toLength = sizeof to, fromLength = sizeof from;
        return bind(wakeTo, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0 &&
               bind(wakeFrom, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0 &&
               getsockname(wakeTo, reinterpret_cast<sockaddr*>(&to), &toLength) == 0 &&
               getsockname(wakeFrom, reinterpret_cast<sockaddr*>(&from), &fromLength) == 0 &&
               connect(wakeTo, reinterpret_cast<const sockaddr*>(&from), fromLength) == 0 &&
               connect(wakeFrom, reinterpret_cast<const sockaddr*>(&to), toLength) == 0;
    }
};

DatagramWaiter::DatagramWaiter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

DatagramWaiter::~DatagramWaiter() = default;

std::unique_ptr<DatagramWaiter> DatagramWaiter::Open(std::vector<SocketHandle> sockets,
                                                     std::string* error)
{
    auto impl = std::make_unique<Impl>();
    // From here the sockets belong to Impl, so they are closed even when the wake-up cannot be
    // opened and null is returned; the caller must not close them again.
    impl->sockets = std::move(sockets);
    if (!impl->OpenWake())
    {
        *error = "no wake-up for the OSC thread: " + LastError();
        return nullptr;
    }
    for (SocketHandle socket : impl->sockets)
    {
        WSAPOLLFD fd{};
        fd.fd = Sock(socket);
        fd.events = POLLRDNORM;
        impl->fds.push_back(fd);
    }
    WSAPOLLFD wake{};
    wake.fd = impl->wakeTo;
    wake.events = POLLRDNORM;
    impl->fds.push_back(wake);
    return std::make_unique<DatagramWaiter>(std::move(impl));
}

DatagramWaiter::Outcome DatagramWaiter::Wait(std::chrono::milliseconds timeout,
                                             std::vector<std::size_t>* ready)
{
    ready->clear();
    // Nothing here clears the flag, so after one Wake each later Wait returns Woken, even if the
    // wake-up byte has already been read or was never delivered.
    if (m_impl->woken)
        return Outcome::Woken;
    // Any negative timeout waits without end. A longer one than a day is cut to a day, so TimedOut
    // can come before the time the caller asked for.
    const INT wait =
        timeout.count() < 0
            ? -1
            : static_cast<INT>(std::min<std::chrono::milliseconds::rep>(timeout.count(), 86400000));
    std::vector<WSAPOLLFD>& fds = m_impl->fds;
    const int count = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
    if (count == SOCKET_ERROR)
        return Outcome::Failed;
    if (fds.back().revents)
    {
        char byte[16];
        // Takes every waiting byte until recv fails for want of more. One left behind would make
        // each later poll return at once.
        while (recv(m_impl->wakeTo, byte, sizeof byte, 0) > 0)
            ;
        if (m_impl->woken)
            return Outcome::Woken;
    }
    // The bound leaves out the last entry, the wake-up socket. Any event counts, errors too, so
    // that the caller's Receive picks the error up.
    for (std::size_t i = 0; i + 1 < fds.size(); ++i)
        if (fds[i].revents)
            ready->push_back(i);
    // Also TimedOut when only the wake-up socket stirred without the flag being set; the full time
    // need not have passed.
    return ready->empty() ? Outcome::TimedOut : Outcome::Readable;
}

// The index is one that Wait put in `ready`; at() throws std::out_of_range for one beyond the
// sockets.
long DatagramWaiter::Receive(std::size_t index, void* buffer, std::size_t size, OscPeer* from)
{
    return ReceiveDatagram(m_impl->sockets.at(index), buffer, size, from);
}

void DatagramWaiter::Wake()
{
    // Set before the byte is sent: a waiter roused by the byte must find the flag already up, or
    // it would go on as if nobody had called. It also covers a send that fails, for the next Wait.
    m_impl->woken = true;
    const char stop = 1;
    send(m_impl->wakeFrom, &stop, 1, 0);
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
    // A reference to the member, so the assignment at the end keeps the socket for later sends.
    // After a failed open it is still NoSocket, and the next call tries again.
    SocketHandle& handle = v6 ? m_v6 : m_v4;
    if (handle != NoSocket)
        return handle;
    const SOCKET s = UdpSocket(v6 ? AF_INET6 : AF_INET);
    if (s == INVALID_SOCKET)
    {
        m_error = LastError();
        return NoSocket;
    }
    const DWORD hops = static_cast<DWORD>(m_ttl);
    if (!v6)
    {
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&hops),
                   sizeof hops);
        in_addr leaving{};
        std::string unused;
        // An interface that cannot be read leaves the system's choice in place, and its error text
        // is dropped. The setting is applied to the IPv4 socket only.
        if (!m_interface.empty() && ReadInterface(m_interface, &leaving, &unused))
            setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&leaving),
                       sizeof leaving);
    }
    else
        setsockopt(s, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, reinterpret_cast<const char*>(&hops),
                   sizeof hops);
    handle = Handle(s);
    return handle;
}

SocketHandle UdpSender::SocketFor(const UdpTarget& to)
{
    return Socket(to.v6);
}

bool UdpSender::Send(const OscPeer& to, const void* data, std::size_t size)
{
    // An empty peer has family 0 and is refused here, before a socket is opened for it.
    const sockaddr_storage address = Storage(to);
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6)
        return false;
    const SocketHandle socket = Socket(address.ss_family == AF_INET6);
    if (socket == NoSocket || size == 0 || size > 65536)
        return false;
    // The size limit above keeps the cast to int exact. m_error changes only when opening the
    // socket or this call fails; the refusals above return false and leave it alone.
    const int sent =
        sendto(Sock(socket), static_cast<const char*>(data), static_cast<int>(size), 0,
               reinterpret_cast<const sockaddr*>(&address), static_cast<int>(to.length));
    if (sent == static_cast<int>(size))
        return true;
    m_error = LastError();
    return false;
}
