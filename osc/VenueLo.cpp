// The OSC library's side of the venue: the messages a station sends, and
// reading them back in palisar-send.
#include "osc/VenueMessages.h"

#include <lo/lo.h>

#include <cstdlib>
#include <cstring>

namespace
{

std::vector<char> Serialise(lo_message message, const char* path)
{
    size_t size = 0;
    void* bytes = lo_message_serialise(message, path, nullptr, &size);
    lo_message_free(message);
    std::vector<char> datagram;
    if (bytes)
        datagram.assign(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
    std::free(bytes);
    return datagram;
}

// A string argument within `limit` bytes, read only up to the end of the
// packet the library checked. The library's argument pointers are only
// four-byte aligned: read them as bytes, never through the union.
bool ReadString(const lo_arg* arg, std::size_t limit, std::string* out)
{
    const char* text = reinterpret_cast<const char*>(arg);
    const size_t length = strnlen(text, limit + 1);
    if (length > limit)
        return false;
    out->assign(text, length);
    return true;
}

int32_t ReadInt(const lo_arg* arg)
{
    int32_t value;
    std::memcpy(&value, arg, sizeof value);
    return value;
}

}  // namespace

std::vector<char> StateMessage(const std::string& station, const ScreenState& state)
{
    lo_message message = lo_message_new();
    lo_message_add_string(message, station.c_str());
    lo_message_add_int32(message, state.identity);
    lo_message_add_string(message, state.shown ? "shown" : "hidden");
    lo_message_add_string(message, state.colour.c_str());
    lo_message_add_string(message, state.text.c_str());
    return Serialise(message, "/palisar/state");
}

std::vector<char> AckMessage(const std::string& station, int identity)
{
    lo_message message = lo_message_new();
    lo_message_add_string(message, station.c_str());
    lo_message_add_int32(message, identity);
    return Serialise(message, "/palisar/ack");
}

std::vector<char> HelloMessage(const std::string& station, const std::string& version)
{
    lo_message message = lo_message_new();
    lo_message_add_string(message, station.c_str());
    lo_message_add_string(message, version.c_str());
    return Serialise(message, "/palisar/hello");
}

std::vector<char> QueryMessage(const std::string& station)
{
    const std::string path = station.empty() ? "/palisar/query" : "/palisar/" + station + "/query";
    return Serialise(lo_message_new(), path.c_str());
}

std::optional<VenueReply> ReadVenueReply(const void* data, std::size_t size)
{
    if (size == 0 || size > 65536)
        return std::nullopt;
    // The path comes first; a bundle or a path that is none of ours is not
    // read any further.
    const char* bytes = static_cast<const char*>(data);
    const size_t pathLength = strnlen(bytes, size);
    if (pathLength == size)
        return std::nullopt;
    const std::string path(bytes, pathLength);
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

    int result = 0;
    // The library checks the whole message against its size as it reads,
    // from a copy of its own to be free to change byte order in it.
    std::vector<char> copy(bytes, bytes + size);
    lo_message message = lo_message_deserialise(copy.data(), copy.size(), &result);
    if (!message)
        return std::nullopt;
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    bool ok = types && std::strcmp(types, wanted) == 0 &&
              ReadString(argv[0], VenueReplyStationLimit, &reply.station);
    if (ok && reply.kind == VenueReply::State)
    {
        std::string shown;
        reply.identity = ReadInt(argv[1]);
        reply.state.identity = reply.identity;
        ok = ReadString(argv[2], 8, &shown) && (shown == "shown" || shown == "hidden") &&
             ReadString(argv[3], VenueReplyStationLimit, &reply.state.colour) &&
             ReadString(argv[4], VenueReplyTextLimit, &reply.state.text);
        reply.state.shown = shown == "shown";
    }
    else if (ok && reply.kind == VenueReply::Ack)
        reply.identity = ReadInt(argv[1]);
    else if (ok)
        ok = ReadString(argv[1], VenueReplyStationLimit, &reply.version);
    lo_message_free(message);
    if (!ok)
        return std::nullopt;
    return reply;
}
