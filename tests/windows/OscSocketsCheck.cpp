// The socket helper and the codec on Windows, run under Wine by the
// Windows build's tests: a datagram to the server's socket on the
// loopback address arrives and reads back as the message sent, with its
// sender; the waiter's wake-up ends a wait from another thread; a wait
// times out; a datagram sent to a closed port leaves the sender's socket
// usable. Prints one line a check; exits 1 when any fails. No test
// framework: it runs where only the cross compiler's libraries are.
#include "osc/OscCodec.h"
#include "osc/Sockets.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

int g_failed = 0;

void Check(bool ok, const std::string& what)
{
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    g_failed += !ok;
}

// The server's sockets on a free port of the loopback address.
std::vector<SocketHandle> OpenServer(int* port)
{
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        OscListen listen;
        listen.port = 20000 + static_cast<int>(random() % 40000);
        std::vector<SocketHandle> sockets;
        std::vector<std::string> notes;
        std::string error;
        bool joined = false;
        if (OpenOscSockets(listen, &sockets, &joined, &notes, &error))
        {
            *port = listen.port;
            return sockets;
        }
    }
    return {};
}

}  // namespace

int main()
{
    int port = 0;
    std::vector<SocketHandle> sockets = OpenServer(&port);
    Check(sockets.size() == 1, "the server's socket opens on 127.0.0.1");
    std::string error;
    std::unique_ptr<DatagramWaiter> waiter = DatagramWaiter::Open(std::move(sockets), &error);
    Check(waiter != nullptr, "the waiter and its wake-up open " + error);
    if (!waiter)
        return 1;

    UdpTarget target;
    Check(ResolveUdpTarget("127.0.0.1:" + std::to_string(port), &target, &error),
          "the server's address resolves " + error);
    UdpSender sender;
    const std::vector<char> show =
        BuildOscMessage("/palisar/show", {OscInt(5), OscString("R"), OscString("Caf\xc3\xa9")});
    Check(sender.Send(target, show), "a datagram goes out " + sender.LastError());

    std::vector<std::size_t> ready;
    Check(waiter->Wait(5000ms, &ready) == DatagramWaiter::Outcome::Readable && ready.size() == 1,
          "the waiter sees it");
    std::vector<char> buffer(65536);
    OscPeer from;
    const long got =
        ready.empty() ? -1 : waiter->Receive(ready[0], buffer.data(), buffer.size(), &from);
    Check(got == static_cast<long>(show.size()), "it is received whole");
    Check(OscPeerText(from, false) == "127.0.0.1", "from " + OscPeerText(from, true));
    IpAddress ip;
    Check(PeerIpAddress(from, &ip) && !ip.v6 && ip.bytes[0] == 127, "its sender is IPv4 loopback");
    OscPacketParser parser;
    std::vector<OscMessage> read;
    parser.Parse(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0,
                 [&](const OscMessage& m) { read.push_back(m); });
    Check(read.size() == 1 && read[0].path == "/palisar/show" && read[0].arguments.size() == 3 &&
              read[0].arguments[0].integer == 5 && read[0].arguments[2].text == "Caf\xc3\xa9",
          "it reads back as the message sent");
    Check(waiter->Receive(0, buffer.data(), buffer.size(), &from) < 0,
          "nothing more waits, and receiving does not block");

    Check(waiter->Wait(100ms, &ready) == DatagramWaiter::Outcome::TimedOut, "a wait times out");
    std::thread waker([&] {
        std::this_thread::sleep_for(200ms);
        waiter->Wake();
    });
    Check(waiter->Wait(std::chrono::milliseconds(-1), &ready) == DatagramWaiter::Outcome::Woken,
          "Wake ends a wait without end from another thread");
    waker.join();

    // Winsock would report the closed port's answer on the next receive
    // of the socket that sent.
    UdpTarget closed;
    ResolveUdpTarget("127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1), &closed, &error);
    sender.Send(closed, show);
    const SocketHandle own = sender.SocketFor(closed);
    Check(!WaitForDatagram(own, 300ms) &&
              ReceiveDatagram(own, buffer.data(), buffer.size(), &from) < 0,
          "a datagram to a closed port leaves the sender quiet");
    Check(sender.Send(target, show), "and able to send again");

    Check(ParseIpAddress("fd00::1", &ip) && ip.v6, "an IPv6 address parses");
    Check(IsIpv4Multicast("239.24.0.1") && !IsIpv4Multicast("10.0.0.1"), "multicast is told");

    // With a group: its socket and the unicast one on the same port, and
    // a datagram to the group comes back to it where the machine loops
    // multicast back (not every machine routes it: said, not checked).
    waiter.reset();
    OscListen group;
    group.group = "239.255.42.99";
    std::vector<SocketHandle> groupSockets;
    std::vector<std::string> notes;
    bool joined = false;
    std::mt19937 random(std::random_device{}());
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt)
    {
        group.port = 20000 + static_cast<int>(random() % 40000);
        notes.clear();
        opened = OpenOscSockets(group, &groupSockets, &joined, &notes, &error);
    }
    Check(opened && joined && groupSockets.size() == 2,
          "with a group, both sockets open " + (notes.empty() ? error : notes[0]));
    waiter = DatagramWaiter::Open(std::move(groupSockets), &error);
    UdpTarget groupTarget;
    if (waiter &&
        ResolveUdpTarget(group.group + ":" + std::to_string(group.port), &groupTarget, &error))
    {
        UdpSender multicast(0);
        multicast.Send(groupTarget, show);
        bool back = false;
        if (waiter->Wait(2000ms, &ready) == DatagramWaiter::Outcome::Readable)
            for (std::size_t index : ready)
                back = waiter->Receive(index, buffer.data(), buffer.size(), &from) > 0 || back;
        std::printf("info a datagram to the group %s\n",
                    back ? "came back to its socket" : "did not come back here");
    }
    UdpTarget unicastTarget;
    ResolveUdpTarget("127.0.0.1:" + std::to_string(group.port), &unicastTarget, &error);
    sender.Send(unicastTarget, show);
    bool unicast = false;
    for (int i = 0; i < 3 && !unicast && waiter; ++i)
        if (waiter->Wait(2000ms, &ready) == DatagramWaiter::Outcome::Readable)
            for (std::size_t index : ready)
                unicast = waiter->Receive(index, buffer.data(), buffer.size(), &from) ==
                              static_cast<long>(show.size()) &&
                          OscPeerText(from, false) == "127.0.0.1";
    Check(unicast, "beside the group, the unicast address still gets its datagrams");

    std::printf("%s\n", g_failed ? "FAILED" : "passed");
    return g_failed ? 1 : 0;
}
