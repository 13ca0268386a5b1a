/*
 * Opens the UDP sockets that OSC is read from and sends datagrams out. OpenOscSockets tries the
 * multicast group first, then the unicast address, and hands the caller open descriptors that the
 * caller must close. ResolveUdpTarget turns HOST:PORT text into an address that UdpSender::Send
 * can use, and UdpSender keeps one socket per address family for its own lifetime. ReadInterface
 * serves both directions, so an interface setting is read alike for joining a group and for
 * sending to one.
 */
#include "osc/VenueSockets.h"

#include "osc/OscServer.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

// Has to run before bind, which is where the system checks for an address already in use.
// OpenGroup treats a nonzero result as failure, while OpenUnicast leaves it to bind to report a
// conflict.
int Reusable(int fd)
{
    const int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// The interface for IP_ADD_MEMBERSHIP and IP_MULTICAST_IF: by its IPv4
// address or by its name; none (the system's choice) when empty.
bool ReadInterface(const std::string& interface, ip_mreqn* request, std::string* error)
{
    // *request stays as the caller zeroed it, and a zero address and index leave the choice to the
    // system.
    if (interface.empty())
        return true;
    if (inet_pton(AF_INET, interface.c_str(), &request->imr_address) == 1)
        return true;
    const unsigned index = if_nametoindex(interface.c_str());
    // if_nametoindex gives 0 when no interface has that name; real indexes start at 1.
    if (index == 0)
    {
        *error = "OscInterface=" + interface.substr(0, 40) +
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
    const int off = 0;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#endif
#ifdef IPV6_MULTICAST_ALL
    const int off6 = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off6, sizeof off6);
#endif
}

bool IsWildcard(const std::string& address)
{
    // IPv6 has several spellings of the same address, so it is parsed rather than compared as
    // text: "::" and "0:0:0:0:0:0:0:0" both count.
    in6_addr any{};
    return address == "0.0.0.0" ||
           (inet_pton(AF_INET6, address.c_str(), &any) == 1 && IN6_IS_ADDR_UNSPECIFIED(&any));
}

int OpenUnicast(const OscListen& listen, bool shared, std::string* error)
{
    const std::string where = "OSC on " + listen.bind + " port " + std::to_string(listen.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // The numeric flags keep getaddrinfo from asking a name server, so start-up cannot hang on
    // one; a host name in listen.bind is an error here.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup =
        getaddrinfo(listen.bind.c_str(), std::to_string(listen.port).c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = where + ": not an address of this machine (" + gai_strerror(lookup) + ")";
        return -1;
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0 && shared)
    {
        Reusable(fd);
        OwnGroupsOnly(fd);
    }
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0)
    {
        *error = where + ": " + std::strerror(errno);
        // The message above is built before close, which may overwrite errno.
        if (fd >= 0)
            close(fd);
        freeaddrinfo(found);
        return -1;
    }
    freeaddrinfo(found);
    return fd;
}

int OpenGroup(const OscListen& listen, std::string* error)
{
    const std::string where = "OSC group " + listen.group + " port " + std::to_string(listen.port);
    ip_mreqn request{};
    // Read before the socket exists, so that a bad interface leaves no descriptor to close.
    // ReadInterface has then set *error itself.
    if (!ReadInterface(listen.interface, &request, error))
        return -1;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(static_cast<uint16_t>(listen.port));
    // The result needs no check as long as the caller has passed the text through IsIpv4Multicast,
    // as OpenOscSockets does.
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
        return -1;
    }
    OwnGroupsOnly(fd);
    return fd;
}

}  // namespace

bool IsIpv4Multicast(const std::string& address)
{
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1)
        return false;
    return (ntohl(a.s_addr) >> 28) == 0xE;
}

bool OpenOscSockets(const OscListen& listen, std::vector<int>* sockets, bool* joined,
                    std::vector<std::string>* notes, std::string* error)
{
    *joined = false;
    // The group comes first because its outcome decides whether the unicast socket shares the
    // port. It stays -1 when no group is set, when the address is bad and when opening fails.
    int group = -1;
    if (!listen.group.empty())
    {
        std::string why;
        if (!IsIpv4Multicast(listen.group))
            notes->push_back("OscGroup=" + listen.group.substr(0, 40) +
                             " is not an IPv4 multicast address (224.0.0.0 to "
                             "239.255.255.255); running without the group");
        else if ((group = OpenGroup(listen, &why)) < 0)
            notes->push_back(why + "; running without the group");
    }
    // A unicast address is not shared: a datagram sent to it reaches one
    // socket only, and which one would be anybody's guess, so a second
    // Palisar on the group's port says so and takes the group's alone. The
    // wildcard address overlaps the group's, though, and must share it;
    // it then takes no group's datagrams of its own accord.
    const int unicast = OpenUnicast(listen, group >= 0 && IsWildcard(listen.bind), error);
    // *error holds the unicast failure here; a group that failed has already left its reason in
    // *notes.
    if (unicast < 0 && group < 0)
        return false;
    // When only the group opened, *error stays filled although the result is true, so callers must
    // go by the return value.
    if (unicast >= 0)
        sockets->push_back(unicast);
    else
        notes->push_back(*error + "; taking only the group's datagrams");
    if (group >= 0)
        sockets->push_back(group);
    *joined = group >= 0;
    return true;
}

bool ResolveUdpTarget(const std::string& hostPort, UdpTarget* target, std::string* error)
{
    std::string host, port;
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // Without AI_NUMERICHOST a host name is allowed, so this call may wait for a name server.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int lookup = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0)
    {
        *error = "cannot resolve " + host + ": " + gai_strerror(lookup);
        return false;
    }
    const addrinfo* chosen = nullptr;
    // The family loop is the outer one, so IPv4 wins wherever it stands in the list: for an IPv6
    // entry followed by an IPv4 one, the second is chosen.
    for (int family : {AF_INET, AF_INET6})
        for (const addrinfo* a = found; a && !chosen; a = a->ai_next)
            if (a->ai_family == family)
                chosen = a;
    if (chosen)
    {
        // Copied out because freeaddrinfo releases the list that chosen points into. On failure
        // *target is left untouched.
        std::memcpy(&target->address, chosen->ai_addr, chosen->ai_addrlen);
        target->length = chosen->ai_addrlen;
    }
    else
        *error = host + " has no IPv4 or IPv6 address";
    freeaddrinfo(found);
    return chosen != nullptr;
}

UdpSender::UdpSender(int ttl, std::string interface) : m_ttl(ttl), m_interface(std::move(interface))
{}

UdpSender::~UdpSender()
{
    for (int fd : {m_v4, m_v6})
        if (fd >= 0)
            close(fd);
}

int UdpSender::Socket(int family)
{
    // A reference, so that a new socket lands in the member and later calls reuse it. A failed
    // attempt leaves -1 there, and the next call tries again.
    int& fd = family == AF_INET ? m_v4 : m_v6;
    if (fd >= 0 || (family != AF_INET && family != AF_INET6))
        return fd;
    fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fd;
    if (family == AF_INET)
    {
        // The IPv4 option is given as a single byte, the IPv6 one below as an int.
        const unsigned char ttl = static_cast<unsigned char>(m_ttl);
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        ip_mreqn request{};
        std::string unused;
        // An interface that cannot be read is passed over without a message, and multicast then
        // leaves by the system's choice. The setting applies to the IPv4 socket only.
        if (!m_interface.empty() && ReadInterface(m_interface, &request, &unused))
            setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request);
    }
    else
    {
        const int hops = m_ttl;
        setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
    }
    return fd;
}

bool UdpSender::Send(const sockaddr* to, socklen_t length, const void* data, std::size_t size)
{
    const int fd = Socket(to->sa_family);
    if (fd < 0 || size == 0)
        return false;
    // A full send buffer makes sendto return -1 instead of waiting, which differs from size and so
    // counts as not sent.
    return sendto(fd, data, size, MSG_DONTWAIT, to, length) == static_cast<ssize_t>(size);
}
