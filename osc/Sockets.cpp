// What the socket helper does the same way on every system, over each
// system's part (Sockets_posix.cpp, Sockets_win.cpp).
#include "osc/Sockets.h"

#include <algorithm>

bool IsWildcardAddress(const std::string& address)
{
    IpAddress ip;
    if (!ParseIpAddress(address, &ip))
        return false;
    for (std::uint8_t byte : ip.bytes)
        if (byte != 0)
            return false;
    return true;
}

std::string OscPeerHost(const OscPeer& peer)
{
    IpAddress ip;
    if (PeerIpAddress(peer, &ip))
        return std::string(reinterpret_cast<const char*>(ip.bytes.data()), ip.v6 ? 16 : 4);
    return std::string(reinterpret_cast<const char*>(peer.address.data()),
                       std::min(peer.length, peer.address.size()));
}

bool IsIpv4Multicast(const std::string& address)
{
    IpAddress ip;
    return ParseIpAddress(address, &ip) && !ip.v6 && (ip.bytes[0] >> 4) == 0xE;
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

bool ResolveUdpTarget(const std::string& hostPort, UdpTarget* target, std::string* error)
{
    std::vector<UdpTarget> targets;
    if (!ResolveUdpTargets(hostPort, &targets, error))
        return false;
    *target = targets.front();
    return true;
}

bool OpenOscSockets(const OscListen& listen, std::vector<SocketHandle>* sockets, bool* joined,
                    std::vector<std::string>* notes, std::string* error)
{
    *joined = false;
    SocketHandle group = NoSocket;
    if (!listen.group.empty())
    {
        std::string why;
        if (!IsIpv4Multicast(listen.group))
            notes->push_back("OscGroup=" + listen.group.substr(0, 40) +
                             " is not an IPv4 multicast address (224.0.0.0 to "
                             "239.255.255.255); running without the group");
        else if ((group = OpenGroupSocket(listen, &why)) == NoSocket)
            notes->push_back(why + "; running without the group");
    }
    // A unicast address is not shared: a datagram sent to it reaches one
    // socket only, and which one would be anybody's guess, so a second
    // Palisar on the group's port says so and takes the group's alone. An
    // address that overlaps the group's socket must share it, though; it
    // then takes no group's datagrams of its own accord.
    const SocketHandle unicast =
        OpenUnicastSocket(listen, group != NoSocket && GroupOverlapsUnicast(listen), error);
    if (unicast == NoSocket && group == NoSocket)
        return false;
    if (unicast != NoSocket)
        sockets->push_back(unicast);
    else
        notes->push_back(*error + "; taking only the group's datagrams");
    if (group != NoSocket)
        sockets->push_back(group);
    *joined = group != NoSocket;
    return true;
}
