/*
 * Reads a comma-separated setting into a list of networks and decides whether a datagram's source
 * lies in one of them. Parse cuts the text at commas and hands each trimmed entry to ReadNetwork,
 * which takes the address first because its family sets the longest prefix. Allows then compares
 * the source with networks of its own family, up to the prefix. A list without networks admits
 * nobody unless its everyone flag is set.
 */
#include "osc/AllowList.h"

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
    // Three digits keep the value at 999 or less, so it cannot overflow; "0024" is refused for its
    // length.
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

// Without a slash, substr(0, npos) passes the whole entry on. *network is written only on success.
bool ReadNetwork(const std::string& entry, AllowList::Network* network)
{
    const size_t slash = entry.find('/');
    AllowList::Network n;
    if (!ParseIpAddress(entry.substr(0, slash), &n.address))
        return false;
    const int most = n.address.v6 ? 128 : 32;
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
    // Returns before a[whole] is read: at prefix 128 that would be a[16], past the end of an IPv6
    // address.
    if (rest == 0)
        return true;
    const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

AllowList AllowList::Parse(const std::string& text, std::vector<std::string>* problems,
                           const char* key)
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
                problems->push_back(std::string(key) + " entry \"" + entry.substr(0, 60) +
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

bool AllowList::Allows(const OscPeer& source) const
{
    if (m_everyone)
        return true;
    IpAddress address;
    if (!PeerIpAddress(source, &address))
        return false;
    for (const Network& network : m_networks)
        if (network.address.v6 == address.v6 &&
            PrefixMatches(address.bytes.data(), network.address.bytes.data(), network.prefix))
            return true;
    return false;
}

bool IsLoopbackAddress(const std::string& numeric)
{
    std::vector<std::string> none;
    const AllowList list = AllowList::Parse(numeric, &none);
    if (list.Networks().size() != 1 || !none.empty())
        return false;
    const IpAddress& address = list.Networks()[0].address;
    if (!address.v6)
        return address.bytes[0] == 127;
    static const uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(address.bytes.data(), v6Loopback, 16) == 0;
}
