#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The UDP sockets of the OSC road, on both systems: the ones the OSC server
// reads (the unicast address and the multicast group), the ones that send
// (answers, feedback, palisar-send), and the addresses they deal in. Only
// Sockets_posix.cpp and Sockets_win.cpp include the system's socket
// headers; everything else sees addresses as bytes and sockets as handles.

// A socket as the system numbers it (a file descriptor, a Winsock SOCKET).
using SocketHandle = std::intptr_t;
constexpr SocketHandle NoSocket = -1;

// Where a datagram came from or goes to: an IPv4 or IPv6 socket address as
// the system gives it, kept as bytes. Empty (length 0) when it is not
// known.
struct OscPeer
{
    alignas(8) std::array<unsigned char, 128> address{};
    std::size_t length = 0;

    bool Known() const { return length > 0; }
};

// The address of a peer as text: "10.0.0.5" or "::1", with the port
// ("10.0.0.5:9000", "[::1]:9000") when asked for.
std::string OscPeerText(const OscPeer& peer, bool withPort);

// The peer's host as a key: its address bytes without the port (one host
// is one sender, whichever port it sends from; an IPv4 sender is the same
// host however the socket reports it).
std::string OscPeerHost(const OscPeer& peer);

// An IP address alone, for matching against networks.
struct IpAddress
{
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // the first 4 for IPv4
};
// A numeric IPv4 or IPv6 address ("10.0.0.5", "fd00::1"); false for
// anything else, names included.
bool ParseIpAddress(const std::string& numeric, IpAddress* address);
// The peer's address; an IPv4 address an IPv6 socket reports as
// ::ffff:a.b.c.d is the IPv4 address it is. False for a peer that is
// neither family.
bool PeerIpAddress(const OscPeer& peer, IpAddress* address);
// Whether `address` is an IPv4 multicast address (224.0.0.0/4).
bool IsIpv4Multicast(const std::string& address);
// Whether `address` is 0.0.0.0 or ::, every address of the machine.
bool IsWildcardAddress(const std::string& address);

// Splits "HOST:PORT" into its parts; the port must be 1..65535.
bool SplitHostPort(const std::string& hostPort, std::string* host, std::string* port,
                   std::string* error);

// A resolved UDP destination.
struct UdpTarget
{
    OscPeer address;
    bool v6 = false;
};
// "HOST:PORT" ("[v6]:PORT" too) to its first IPv4 address, else its
// first IPv6 one. False, with *error, when it cannot be read or resolved.
bool ResolveUdpTarget(const std::string& hostPort, UdpTarget* target, std::string* error);
// Every address of it, IPv4 ones first: a name such as "localhost" often
// has both, and the program listens on 127.0.0.1 unless told otherwise.
bool ResolveUdpTargets(const std::string& hostPort, std::vector<UdpTarget>* targets,
                       std::string* error);

// What the server is to read.
struct OscListen
{
    std::string bind = "127.0.0.1";  // OscBind: a numeric IPv4 or IPv6 address
    int port = 0;                    // OscPort, 1..65535
    std::string group;               // OscGroup: an IPv4 multicast address, or empty
    std::string interfaceName;       // OscInterface: an IPv4 address or an interface name
};

// Opens the sockets: the unicast one bound to bind:port and, with a group,
// one that takes the group's datagrams on the port, joined to it, sharing
// its address with other programs' sockets so that several Palisars on one
// machine all get the group's datagrams. A wildcard bind address (0.0.0.0,
// ::) overlaps the group's and shares the port too: of several Palisars so
// bound on one machine, only one gets a unicast datagram. A bad group or a
// failed join only costs the group, and a unicast address in use only the
// unicast address when the group is there: a sentence in *notes. False,
// with *error, when nothing could be opened. *joined says whether the
// group's socket is among them.
bool OpenOscSockets(const OscListen& listen, std::vector<SocketHandle>* sockets, bool* joined,
                    std::vector<std::string>* notes, std::string* error);

void CloseSocket(SocketHandle socket);

// Each system's part of OpenOscSockets: the unicast socket bound to
// bind:port (shared with other sockets when `shared`), and the group's
// socket, joined; NoSocket, with *error, when it cannot be had.
SocketHandle OpenUnicastSocket(const OscListen& listen, bool shared, std::string* error);
SocketHandle OpenGroupSocket(const OscListen& listen, std::string* error);
// Whether the group's socket takes the unicast address's port too, so that
// the unicast socket must share it: where the group's socket is bound to
// the group's address, only a wildcard bind address overlaps it.
bool GroupOverlapsUnicast(const OscListen& listen);

// One datagram waiting on `socket`, never blocking: its size (0 for an
// empty one), or -1 when none is waiting. `from` gets its sender.
long ReceiveDatagram(SocketHandle socket, void* buffer, std::size_t size, OscPeer* from);

// Waits until a datagram waits on `socket` or `timeout` has passed (at most
// a day); false when it has passed or the wait failed.
bool WaitForDatagram(SocketHandle socket, std::chrono::milliseconds timeout);

// What the OSC server blocks on: its sockets, and a wake-up another thread
// can give. Owns the sockets; closes them when it goes.
class DatagramWaiter
{
public:
    // Nothing, with *error, when the wake-up cannot be made; the sockets
    // are closed then too.
    static std::unique_ptr<DatagramWaiter> Open(std::vector<SocketHandle> sockets,
                                                std::string* error);
    ~DatagramWaiter();
    DatagramWaiter(const DatagramWaiter&) = delete;
    DatagramWaiter& operator=(const DatagramWaiter&) = delete;

    enum class Outcome
    {
        Readable,  // datagrams wait: *ready lists the sockets, by their index
        TimedOut,
        Woken,  // Wake() was called
        Failed,
    };
    // Blocks until one of those, at most `timeout` (negative: for ever): no
    // polling interval, so a datagram is read the moment it arrives.
    Outcome Wait(std::chrono::milliseconds timeout, std::vector<std::size_t>* ready);
    // One datagram waiting on socket `index`, as ReceiveDatagram.
    long Receive(std::size_t index, void* buffer, std::size_t size, OscPeer* from);
    // Ends the Wait under way or the next one, from any thread.
    void Wake();

    struct Impl;
    explicit DatagramWaiter(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

// Sends datagrams from sockets of its own (one per address family, made
// when first needed, on a port the system picks), never blocking: a
// datagram that cannot go at once is dropped, as UDP may drop it anyway.
class UdpSender
{
public:
    // `ttl`: hops a multicast datagram may travel; `interfaceName` (an IPv4
    // address or an interface name, or empty) the interface it leaves by.
    explicit UdpSender(int ttl = 1, std::string interfaceName = "");
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    bool Send(const OscPeer& to, const void* data, std::size_t size);
    bool Send(const UdpTarget& to, const std::vector<char>& datagram)
    {
        return Send(to.address, datagram.data(), datagram.size());
    }
    // Why the last Send failed, in the system's words.
    const std::string& LastError() const { return m_error; }
    // The socket that sends to `to`'s family, made if need be (answers to
    // what it sends come back to it); NoSocket when it cannot be.
    SocketHandle SocketFor(const UdpTarget& to);

private:
    SocketHandle Socket(bool v6);

    int m_ttl;
    std::string m_interface;
    SocketHandle m_v4 = NoSocket;
    SocketHandle m_v6 = NoSocket;
    std::string m_error;
};
