#pragma once

#include "alert/AlertHub.h"
#include "alert/AlertMessage.h"
#include "alert/AlertWords.h"

#include "osc/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// OSC over UDP: a receiving side that turns datagrams into alerts, and the
// sending side of palisar-send --osc. The OSC library stays behind the
// codec (OscCodec.h), the system's sockets behind the socket helper
// (Sockets.h), where OscPeer, the address a datagram came from, is.

// The same address as the alert hub keeps it, and back.
PeerAddress ToPeerAddress(const OscPeer& peer);
OscPeer ToOscPeer(const PeerAddress& address);

// One OSC address this program answers to, and what a message there asks
// for: an alert command letter (S H T F) or OscQueryCommand.
struct OscMethod
{
    std::string path;
    char command = 0;
};
constexpr char OscQueryCommand = 'Q';

// The four alert methods every program answers to: /palisar/show etc.
std::vector<OscMethod> DefaultOscMethods();

// The stations this program hosts besides its own screen (a browser's
// page for a station): named on the GUI thread as they come and go, looked
// at on the OSC thread for every message.
class HostedStations
{
public:
    void Set(std::vector<std::string> names)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names = std::move(names);
    }
    std::vector<std::string> Names() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// Which addresses the reader takes.
struct OscAddressing
{
    std::vector<OscMethod> methods = DefaultOscMethods();
    // Messages meant for other stations (/palisar/NAME/show, or a pattern
    // that matches none of ours) are passed over with a Debug line and no
    // report: where several programs share a group they are everyday
    // traffic, not a sender's mistake.
    bool quietForOthers = false;
    // Stations hosted here besides `methods`' own: each takes the plain
    // methods (/palisar/show, /palisar/query...) and its own under its name.
    std::shared_ptr<const HostedStations> hosted;
};

// What an incoming address, possibly an OSC address pattern, comes to.
struct OscAddressMatch
{
    enum Outcome
    {
        Method,      // exactly one kind of method: `command`
        NotOurs,     // meant for another station, or a pattern matching nothing here
        Unknown,     // an address no program of ours answers to
        Ambiguous,   // a pattern matching methods of more than one kind
        TooComplex,  // a pattern longer or with more '*' than is ever matched
    };
    Outcome outcome = Unknown;
    char command = 0;
    // Who it is for: this program's own screen (`methods`), and the hosted
    // stations, every one (a plain method) or those named.
    bool self = false;
    bool everyHosted = false;
    std::vector<std::string> hosted;
};
// Patterns are matched by OscPattern (osc/OscPattern.h); a message whose
// pattern matches both a method and its station's twin
// (/palisar/{show,FOH/show}) is one request, and so is one that several
// stations here take alike. A pattern that asks two stations here for
// different things is ambiguous.
OscAddressMatch MatchOscAddress(const std::string& path, const OscAddressing& addressing);

// Longest pattern and most '*' wildcards in one that are matched. The
// matcher's time is bounded whatever the pattern, but senders have been
// told these limits, and no address of ours needs more.
constexpr std::size_t OscAddressLimit = 128;
constexpr int OscWildcardLimit = 3;

// A message taken: an alert, or a query of what is on screen.
struct OscRequest
{
    bool query = false;
    Alert alert;  // when not a query
    OscPeer from;
    // Which datagram it came in (numbered as they are read; the messages
    // of one bundle share one) and that datagram's size: what an answer is
    // measured against.
    std::uint64_t datagram = 0;
    std::size_t datagramBytes = 0;
    // Who it is for, as MatchOscAddress says: this program's own screen,
    // and which of the stations it hosts.
    bool self = true;
    bool everyHosted = false;
    std::vector<std::string> hosted;
};

using OscAlertHandler = std::function<void(const Alert&)>;
using OscRequestHandler = std::function<void(const OscRequest&)>;
// A message or packet that was not taken: a short fixed reason ("unknown
// colour", "not OSC") and what was wrong with this one.
using OscIgnoredHandler = std::function<void(const char* reason, const std::string& why)>;

// Takes OSC packets apart with the codec (a bundle message by message,
// whatever its time tag says: an alert is wanted now), matches
// each address against the methods and maps the arguments with
// MapOscMessage. Requests go to the handler; everything else becomes one
// Debug line, goes to `onIgnored` if given (unless it was meant for
// another station), and is dropped.
class OscPacketReader
{
public:
    // The four alert methods; alerts only.
    explicit OscPacketReader(OscAlertHandler onAlert, OscIgnoredHandler onIgnored = nullptr);
    OscPacketReader(OscRequestHandler onRequest, OscIgnoredHandler onIgnored,
                    OscAddressing addressing);
    ~OscPacketReader();
    OscPacketReader(const OscPacketReader&) = delete;
    OscPacketReader& operator=(const OscPacketReader&) = delete;

    // One datagram, from `from` when known.
    void Read(const void* data, size_t size, const OscPeer& from = OscPeer());

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// What the server reads and whom it listens to.
struct OscServerSetup
{
    // Bound UDP sockets; the server reads them all and closes them.
    std::vector<SocketHandle> sockets;
    OscAddressing addressing;
    // Runs on the server's thread for every datagram before it is parsed;
    // false drops it, counted and told on standard error at most once a
    // minute per sending address. Null: everyone is heard.
    std::function<bool(const OscPeer&)> admit;
    // Why a refused sender was refused, for its line: "not in OscAllow".
    std::string refusedBecause = "not allowed to send";
};

// A thread that blocks on the sockets, hands each datagram to an
// OscPacketReader and queues the requests for the GUI thread. At most
// OscQueueCapacity requests wait; beyond that the oldest are dropped.
// Ignored messages, refused senders and dropped requests are told on
// standard error, one line a minute for each reason, with their number.
class OscServer
{
public:
    static constexpr std::size_t OscQueueCapacity = 10000;

    // `onPending` runs on the server's thread when requests start waiting:
    // once, until they have been taken. Nothing, with *error, when its
    // wake-up cannot be made.
    static std::unique_ptr<OscServer> Start(OscServerSetup setup, std::function<void()> onPending,
                                            std::string* error);
    // Stops the thread and waits for it.
    ~OscServer();

    // Every request waiting, oldest first. Any thread.
    std::deque<OscRequest> TakeRequests();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    struct Impl;
    explicit OscServer(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

// The datagram of one alert as palisar-send sends it, to `station`'s
// methods (a name or a pattern of names) or, when empty, to every
// station's. Empty when it cannot be built.
std::vector<char> OscAlertDatagram(const AlertWords& words, const std::string& station = "");
// The same for an alert without options.
std::vector<char> OscAlertDatagram(char command, unsigned char identity, char colour,
                                   const std::string& text, const std::string& station = "");

// Sends one alert as an OSC message to "HOST:PORT" ("[v6 address]:PORT"
// too), with its options as named arguments after the text. The caller has
// checked the words. False, with *error, when the address cannot be read or
// resolved or the datagram cannot be sent.
bool SendOscAlert(const std::string& hostPort, const AlertWords& words, std::string* error);
