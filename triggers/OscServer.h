#pragma once

#include "AlertMessage.h"
#include "AlertSender.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

// OSC over UDP: a receiving side that turns datagrams into alerts, and the
// sending side of palisar-send --osc. The OSC library stays behind these
// declarations; only OscLo.cpp includes its header.

using OscAlertHandler = std::function<void(const Alert&)>;
// A message or packet that was not taken: a short fixed reason ("unknown
// colour", "not OSC") and what was wrong with this one.
using OscIgnoredHandler = std::function<void(const char* reason, const std::string& why)>;

// Takes OSC packets apart with the OSC library (a bundle message by
// message, whatever its time tag says: an alert is wanted now) and maps
// each message with MapOscMessage. Alerts go to the handler; everything
// else becomes one Debug line, goes to `onIgnored` if given, and is
// dropped.
class OscPacketReader
{
public:
    explicit OscPacketReader(OscAlertHandler onAlert, OscIgnoredHandler onIgnored = nullptr);
    ~OscPacketReader();
    OscPacketReader(const OscPacketReader&) = delete;
    OscPacketReader& operator=(const OscPacketReader&) = delete;

    bool IsOk() const;
    void Read(const void* data, size_t size);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// A UDP socket bound to one address and a thread that blocks on it, hands
// each datagram to an OscPacketReader and queues the alerts for the GUI
// thread. At most OscQueueCapacity alerts wait; beyond that the oldest are
// dropped. Ignored messages and dropped alerts are told on standard error,
// one line a minute for each reason, with their number.
class OscServer
{
public:
    static constexpr std::size_t OscQueueCapacity = 10000;

    // Nothing, with *error saying why (an address that is no address, a
    // port in use), when the socket cannot be bound. `onPending` runs on
    // the server's thread when alerts start waiting: once, until they have
    // been taken.
    static std::unique_ptr<OscServer> Start(const std::string& address, int port,
                                            std::function<void()> onPending, std::string* error);
    // Stops the thread and waits for it.
    ~OscServer();

    // Every alert waiting, oldest first. Any thread.
    std::deque<Alert> TakeAlerts();
    OscServer(const OscServer&) = delete;
    OscServer& operator=(const OscServer&) = delete;

    struct Impl;
    explicit OscServer(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

// Sends one alert as an OSC message to "HOST:PORT" ("[v6 address]:PORT"
// too), with its options as named arguments after the text. The caller has
// checked the words. False, with *error, when the address cannot be read or
// resolved or the datagram cannot be sent.
bool SendOscAlert(const std::string& hostPort, const AlertWords& words, std::string* error);

// Splits "HOST:PORT" into its parts; the port must be 1..65535.
bool SplitHostPort(const std::string& hostPort, std::string* host, std::string* port,
                   std::string* error);
