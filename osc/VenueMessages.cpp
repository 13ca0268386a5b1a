// The messages a station sends, and reading them back in palisar-send,
// through the codec.
#include "osc/VenueMessages.h"

#include "osc/OscCodec.h"

#include <cstring>

std::vector<char> StateMessage(const std::string& station, const ScreenState& state)
{
    // The order and types of the arguments must match the "sisss" that ReadVenueReply asks for.
    return BuildOscMessage("/palisar/state", {OscString(station), OscInt(state.identity),
                                              OscString(state.shown ? "shown" : "hidden"),
                                              OscString(state.colour), OscString(state.text)});
}

std::vector<char> AckMessage(const std::string& station, int identity)
{
    return BuildOscMessage("/palisar/ack", {OscString(station), OscInt(identity)});
}

std::vector<char> HelloMessage(const std::string& station, const std::string& version)
{
    return BuildOscMessage("/palisar/hello", {OscString(station), OscString(version)});
}

// ReadVenueReply has no case for this path, so a reader using it passes over a goodbye like any
// other foreign message.
std::vector<char> ByeMessage(const std::string& station)
{
    return BuildOscMessage("/palisar/bye", {OscString(station)});
}

std::vector<char> QueryMessage(const std::string& station)
{
    // An empty name asks every station; "Hall" gives "/palisar/Hall/query". The name goes into the
    // path unchanged.
    const std::string path = station.empty() ? "/palisar/query" : "/palisar/" + station + "/query";
    return BuildOscMessage(path, {});
}

namespace
{

// A string argument within `limit` bytes.
bool ReadString(const OscArgument& argument, std::size_t limit, std::string* out)
{
    // Text of exactly `limit` bytes passes; longer text is refused, not cut short.
    if (argument.text.size() > limit)
        return false;
    *out = argument.text;
    return true;
}

}  // namespace

std::optional<VenueReply> ReadVenueReply(const void* data, std::size_t size)
{
    if (size == 0 || size > 65536)
        return std::nullopt;
    // The path comes first; a bundle or a path that is none of ours is not
    // read any further.
    const char* bytes = static_cast<const char*>(data);
    const size_t pathLength = strnlen(bytes, size);
    // No zero byte within the datagram means the path never ends, so this can't be an OSC message.
    if (pathLength == size)
        return std::nullopt;
    const std::string path(bytes, pathLength);
    // Filled in step by step below, but handed back only when every check has passed, so a caller
    // never sees half a reply.
    VenueReply reply;
    const char* wanted = nullptr;
    if (path == "/palisar/state")
    {
        reply.kind = VenueReply::State;
        wanted = "sisss";
    }
    else if (path == "/palisar/ack")
    {
        reply.kind = VenueReply::Ack;
        wanted = "si";
    }
    else if (path == "/palisar/hello")
    {
        reply.kind = VenueReply::Hello;
        wanted = "ss";
    }
    else
        return std::nullopt;

    // The codec checks the whole message against its size as it reads.
    const std::optional<OscMessage> message = ParseOscMessage(bytes, size);
    if (!message)
        return std::nullopt;
    const std::vector<OscArgument>& argv = message->arguments;
    // The count is compared before the types, and both before any argument is used. This is what
    // makes the fixed indexes into `argv` below valid, and an extra or missing argument refuses
    // the whole message.
    bool ok = argv.size() == std::strlen(wanted);
    for (size_t i = 0; ok && i < argv.size(); ++i)
        ok = argv[i].type == wanted[i];
    ok = ok && ReadString(argv[0], VenueReplyStationLimit, &reply.station);
    if (ok && reply.kind == VenueReply::State)
    {
        std::string shown;
        reply.identity = static_cast<int>(argv[1].integer);
        // The identity is kept in both places, so code handed only the ScreenState, such as
        // StateLine, has it too.
        reply.state.identity = reply.identity;
        // Eight bytes leave room for either word. The match is exact, so "Shown" refuses the
        // message instead of counting as hidden.
        ok = ReadString(argv[2], 8, &shown) && (shown == "shown" || shown == "hidden") &&
             ReadString(argv[3], VenueReplyStationLimit, &reply.state.colour) &&
             ReadString(argv[4], VenueReplyTextLimit, &reply.state.text);
        reply.state.shown = shown == "shown";
    }
    else if (ok && reply.kind == VenueReply::Ack)
        reply.identity = static_cast<int>(argv[1].integer);
    else if (ok)
        ok = ReadString(argv[1], VenueReplyStationLimit, &reply.version);
    if (!ok)
        return std::nullopt;
    return reply;
}
