#pragma once

#include "osc/ScreenState.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The messages stations send and palisar-send reads, built and read by the
// codec (OscCodec.h):
//
//   /palisar/state  s i s s s   station, ID, "shown"/"hidden", colour, text
//   /palisar/ack    s i         station, ID
//   /palisar/hello  s s         station, version
//   /palisar/bye    s           station: a station hosted here has gone
//   /palisar/query              (or /palisar/STATION/query)

std::vector<char> StateMessage(const std::string& station, const ScreenState& state);
std::vector<char> AckMessage(const std::string& station, int identity);
std::vector<char> HelloMessage(const std::string& station, const std::string& version);
std::vector<char> ByeMessage(const std::string& station);
// To every station, or to those `station` names or matches.
std::vector<char> QueryMessage(const std::string& station);

// A station's answer as palisar-send reads it.
struct VenueReply
{
    enum Kind
    {
        State,
        Ack,
        Hello
    };
    Kind kind = State;
    std::string station;
    int identity = -1;    // State, Ack
    ScreenState state;    // State: identity, shown, colour and text
    std::string version;  // Hello
};

// Longest station name and text taken from an answer; anything longer is
// not an answer of ours.
constexpr std::size_t VenueReplyStationLimit = 64;
constexpr std::size_t VenueReplyTextLimit = 2048;

// One datagram read as a reply: a plain message (no bundle) at one of the
// three addresses with exactly its argument types and strings within the
// limits. Nothing for anything else.
std::optional<VenueReply> ReadVenueReply(const void* data, std::size_t size);
