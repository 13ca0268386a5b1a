#pragma once

#include "osc/VenueMessages.h"
#include "osc/OscServer.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// palisar-send's side of the venue: the --osc options, and the waits for
// stations' answers and acknowledgements.

struct OscSendOptions
{
    std::string target;             // --osc GROUP_OR_HOST:PORT
    int ttl = 1;                    // --ttl N, 0..255
    std::string station;            // --station NAME (a pattern too); empty: every station
    int expect = 0;                 // --expect N: resend until N stations answered
    int waitAck = 0;                // --wait-ack N: wait for N acknowledgements
    bool query = false;             // --query
    std::optional<double> timeout;  // --timeout S, seconds
};

// Reads the options in front of the alert words: --osc and those that go
// with it, in any order. Any other option, with the argument after it (the
// alert's own: --blink, --seconds, --display), and the rest from the first
// argument that is not an option go to *words, in their order. Nothing,
// with *error, for a missing or bad value or options that do not go
// together.
std::optional<OscSendOptions> ReadOscOptions(const std::vector<std::string>& args,
                                             std::vector<std::string>* words, std::string* error);

// Whether `arg` is one of the options above.
bool IsOscOption(const std::string& arg);

// Outside text made safe to print on a terminal: control characters (C0,
// DEL and C1) and bytes that are not UTF-8 become '?'.
std::string PrintableText(const std::string& text);

// A station as palisar-send names it: its name, or the address it answered
// from when it has none.
std::string StationKey(const VenueReply& reply, const OscPeer& from);

// The line that says which stations answered an alert about `identity`
// (each with the state it answered, named as StationKey gives it, in the
// order they answered), for a run that read the answers without --expect
// asking for a number of them: a --station pattern that reached fewer
// stations than meant is then plain to see. A station that shows another
// alert says which.
struct StationAnswer
{
    std::string station;
    ScreenState state;
};
std::string AnsweredLine(const std::vector<StationAnswer>& answers, int identity);

// One line about a station's state: STATION<tab>STATE<tab>ID<tab>COLOUR<tab>TEXT.
std::string StateLine(const std::string& station, const ScreenState& state);

// Reads datagrams on `fd` until `until`, handing each answer read to
// `take` with its sender; ends early when `take` returns true. `tick`, when
// given, runs at each of its due times (a resend). True when `take` ended
// it.
using ReplyTaker = std::function<bool(const VenueReply&, const OscPeer&)>;
bool ReadReplies(int fd, std::chrono::steady_clock::time_point until, const ReplyTaker& take,
                 std::chrono::milliseconds tickEvery = std::chrono::milliseconds(0),
                 const std::function<void()>& tick = nullptr);
