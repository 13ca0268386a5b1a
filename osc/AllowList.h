#pragma once

#include "osc/Sockets.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Who may send OSC: a list of networks in CIDR notation, checked against a
// datagram's source address before any of it is read.
class AllowList
{
public:
    // One network: its address and the prefix length.
    struct Network
    {
        IpAddress address;
        int prefix = 0;
    };

    // "10.0.0.0/24,127.0.0.1/32": IPv4 or IPv6 networks, comma-separated,
    // blanks around each allowed; an address without "/N" is that one
    // address. Host bits beyond the prefix are ignored. Entries that are
    // not networks are left out, each with a sentence in *problems that
    // names the setting `key`.
    static AllowList Parse(const std::string& text, std::vector<std::string>* problems,
                           const char* key = "OscAllow");
    // 127.0.0.0/8 and ::1.
    static AllowList Loopback();
    // Everyone.
    static AllowList Everyone();

    // An IPv4 source only matches IPv4 networks and an IPv6 source IPv6
    // ones; an IPv4 address an IPv6 socket reports as ::ffff:a.b.c.d is
    // the IPv4 address it is.
    bool Allows(const OscPeer& source) const;
    bool AllowsEveryone() const { return m_everyone; }
    bool Empty() const { return !m_everyone && m_networks.empty(); }
    const std::vector<Network>& Networks() const { return m_networks; }

private:
    std::vector<Network> m_networks;
    bool m_everyone = false;
};

// Whether a numeric address is one of this machine's loopback addresses
// (127.0.0.0/8, ::1).
bool IsLoopbackAddress(const std::string& numeric);
