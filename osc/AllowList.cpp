#include "osc/AllowList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace
{

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The prefix length after "/", digits only, at most `most`.
bool ReadPrefix(const std::string& digits, int most, int* prefix)
{
    if (digits.empty() || digits.size() > 3)
        return false;
    int value = 0;
    for (char c : digits)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > most)
        return false;
    *prefix = value;
    return true;
}

bool ReadNetwork(const std::string& entry, AllowList::Network* network)
{
    const size_t slash = entry.find('/');
    const std::string address = entry.substr(0, slash);
    AllowList::Network n;
    if (inet_pton(AF_INET, address.c_str(), n.address.data()) == 1)
        n.family = AF_INET;
    else if (inet_pton(AF_INET6, address.c_str(), n.address.data()) == 1)
        n.family = AF_INET6;
    else
        return false;
    const int most = n.family == AF_INET ? 32 : 128;
    n.prefix = most;
    if (slash != std::string::npos && !ReadPrefix(entry.substr(slash + 1), most, &n.prefix))
        return false;
    *network = n;
    return true;
}

bool PrefixMatches(const uint8_t* a, const uint8_t* b, int prefix)
{
    const int whole = prefix / 8;
    if (std::memcmp(a, b, size_t(whole)) != 0)
        return false;
    const int rest = prefix % 8;
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

AllowList AllowList::Parse(const std::string& text, std::vector<std::string>* problems)
{
    AllowList list;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        const std::string entry = Trimmed(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!entry.empty())
        {
            Network network;
            if (ReadNetwork(entry, &network))
                list.m_networks.push_back(network);
            else
                problems->push_back("OscAllow entry \"" + entry.substr(0, 60) +
                                    "\" is not an address or network (10.0.0.0/24, "
                                    "192.168.1.20, fd00::/8); left out");
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return list;
}

AllowList AllowList::Loopback()
{
    std::vector<std::string> none;
    return Parse("127.0.0.0/8,::1", &none);
}

AllowList AllowList::Everyone()
{
    AllowList list;
    list.m_everyone = true;
    return list;
}

bool AllowList::Allows(const sockaddr* address, socklen_t length) const
{
    if (m_everyone)
        return true;
    int family = 0;
    const uint8_t* bytes = nullptr;
    if (address->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in)))
    {
        family = AF_INET;
        bytes = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    }
    else if (address->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6)))
    {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        family = AF_INET6;
        bytes = reinterpret_cast<const uint8_t*>(&v6->sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        {
            family = AF_INET;
            bytes += 12;
        }
    }
    else
        return false;
    for (const Network& network : m_networks)
        if (network.family == family &&
            PrefixMatches(bytes, network.address.data(), network.prefix))
            return true;
    return false;
}

bool IsLoopbackAddress(const std::string& numeric)
{
    std::vector<std::string> none;
    const AllowList list = AllowList::Parse(numeric, &none);
    if (list.Networks().size() != 1 || !none.empty())
        return false;
    const AllowList::Network& n = list.Networks()[0];
    if (n.family == AF_INET)
        return n.address[0] == 127;
    static const uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(n.address.data(), v6Loopback, 16) == 0;
}
