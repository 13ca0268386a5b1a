#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

// The venue's UDP sockets: the ones the OSC server reads (the unicast
// address and the multicast group), and the one that answers.

// What the server is to read.
struct OscListen
{
    std::string bind = "127.0.0.1";  // OscBind: a numeric IPv4 or IPv6 address
    int port = 0;                    // OscPort, 1..65535
    std::string group;               // OscGroup: an IPv4 multicast address, or empty
    std::string interface;           // OscInterface: an IPv4 address or an interface name
};

// Opens the sockets: the unicast one bound to bind:port and, with a group,
// one bound to group:port and joined to it, which shares its address with
// other programs' sockets (SO_REUSEADDR) so that several Palisars on one
// machine all get the group's datagrams. A wildcard bind address (0.0.0.0,
// ::) overlaps the group's and shares the port too: of several Palisars so
// bound on one machine, only one gets a unicast datagram. A bad group or a failed join only
// costs the group, and a unicast address in use only the unicast address
// when the group is there: a sentence in *notes. False, with *error, when
// nothing could be opened.
// *joined says whether the group's socket is among them.
bool OpenOscSockets(const OscListen& listen, std::vector<int>* sockets, bool* joined,
                    std::vector<std::string>* notes, std::string* error);

// Whether `address` is an IPv4 multicast address (224.0.0.0/4).
bool IsIpv4Multicast(const std::string& address);

// A resolved UDP destination.
struct UdpTarget
{
    sockaddr_storage address{};
    socklen_t length = 0;
};
// "HOST:PORT" ("[v6]:PORT" too) to its first IPv4 address, else its
// first IPv6 one. False, with *error, when it cannot be read or resolved.
bool ResolveUdpTarget(const std::string& hostPort, UdpTarget* target, std::string* error);

// Sends datagrams from sockets of its own (one per address family, made
// when first needed, on a port the system picks), never blocking: a
// datagram that cannot go at once is dropped, as UDP may drop it anyway.
class UdpSender
{
public:
    // `ttl`: hops a multicast datagram may travel; `interface` (an IPv4
    // address or an interface name, or empty) the interface it leaves by.
    explicit UdpSender(int ttl = 1, std::string interface = "");
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool Send(const sockaddr* to, socklen_t length, const void* data, std::size_t size);
    bool Send(const UdpTarget& to, const std::vector<char>& datagram)
    {
        return Send(reinterpret_cast<const sockaddr*>(&to.address), to.length, datagram.data(),
                    datagram.size());
    }
    // The socket of a family (AF_INET, AF_INET6), made if need be; -1 when
    // it cannot be.
    int Socket(int family);

private:
    int m_ttl;
    std::string m_interface;
    int m_v4 = -1;
    int m_v6 = -1;
};
