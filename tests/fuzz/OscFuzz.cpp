// Any bytes as one UDP datagram on the OSC port: the codec takes the
// packet apart with the OSC library (bundles included), the station's
// addresses are matched (patterns within their limits) and the mapping
// reads each message. The same bytes as an answer palisar-send reads. No
// input may crash any of it, and whatever comes out must be something the
// frame or palisar-send can use as it is. What the codec reads, it must
// write back as the same message.
#include <netinet/in.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <wx/log.h>

#include "alert/AlertWords.h"
#include "FuzzCheck.h"
#include "osc/OscCodec.h"
#include "osc/OscServer.h"
#include "osc/Stations.h"
#include "osc/VenueMessages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The ignored-message trace lines would drown the fuzzer's output.
    wxLog::SetLogLevel(wxLOG_Error);
    return 0;
}

namespace
{

void CheckAlert(const Alert& alert)
{
    FUZZ_CHECK(alert.identity <= AlertIdentityLimit);
    FUZZ_CHECK(alert.command.length() == 1);
    FUZZ_CHECK(wxString("SHTF").find(alert.command) != wxString::npos);
    // The frame looks the colour up in its nine-letter map.
    FUZZ_CHECK(alert.colour.length() == 1);
    FUZZ_CHECK(AlertColourLetters.find(alert.colour) != wxString::npos);
    // 492 bytes at most: as characters, never more.
    FUZZ_CHECK(alert.text.length() <= AlertTextLimit);
    // An alert's own options reach the window only within their limits.
    const AlertOptions& options = alert.options;
    FUZZ_CHECK(!options.blinks || (*options.blinks >= 0 && *options.blinks <= MostBlinks));
    FUZZ_CHECK(!options.milliseconds || (*options.milliseconds >= FewestAlertMilliseconds &&
                                         *options.milliseconds <= MostAlertMilliseconds));
    FUZZ_CHECK(options.display.kind != DisplayChoice::Kind::One ||
               (options.display.number >= 1 && options.display.number <= MostDisplayNumber));
    // A fill of its own rides on the grey letter, which the map has.
    FUZZ_CHECK(!options.fill || alert.colour == "E");
}

bool SameArgument(const OscArgument& a, const OscArgument& b)
{
    if (a.type != b.type || a.integer != b.integer || a.text != b.text)
        return false;
    // A NaN is the same NaN when it comes back: compare the bits.
    return std::memcmp(&a.real, &b.real, sizeof a.real) == 0 ||
           (std::isnan(a.real) && std::isnan(b.real));
}

// A message read is a C string for a path, strings without a zero byte,
// no more arguments than are kept; written again and read back, it is the
// same message.
void CheckMessage(const OscMessage& message)
{
    FUZZ_CHECK(message.path.find('\0') == std::string::npos);
    FUZZ_CHECK(message.arguments.size() <= 64);
    bool writable = true;
    for (const OscArgument& argument : message.arguments)
    {
        FUZZ_CHECK(argument.text.find('\0') == std::string::npos);
        writable = writable && std::string("ihfdsSTFNI").find(argument.type) != std::string::npos;
    }
    if (!writable || message.arguments.size() == 64)
        return;
    const std::vector<char> again = BuildOscMessage(message.path, message.arguments);
    FUZZ_CHECK(!again.empty());
    const std::optional<OscMessage> read = ParseOscMessage(again.data(), again.size());
    FUZZ_CHECK(read && read->path == message.path &&
               read->arguments.size() == message.arguments.size());
    for (size_t i = 0; i < read->arguments.size(); ++i)
        FUZZ_CHECK(SameArgument(read->arguments[i], message.arguments[i]));
}

OscAddressing Station()
{
    OscAddressing addressing;
    addressing.methods = StationMethods("FOH", true);
    addressing.quietForOthers = true;
    return addressing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As a program without the venue's keys reads it...
    static OscPacketReader plain([](const Alert& alert) { CheckAlert(alert); });
    // ...and as the station FOH, which also answers queries.
    static OscPeer from = [] {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        OscPeer peer;
        std::memcpy(peer.address.data(), &v4, sizeof v4);
        peer.length = sizeof v4;
        return peer;
    }();
    static OscPacketReader station(
        [](const OscRequest& request) {
            FUZZ_CHECK(request.from.Known());
            if (!request.query)
                CheckAlert(request.alert);
        },
        nullptr, Station());
    plain.Read(data, size);
    station.Read(data, size, from);

    static OscPacketParser parser;
    parser.Parse(data, size, CheckMessage);

    if (const auto reply = ReadVenueReply(data, size))
    {
        FUZZ_CHECK(reply->station.size() <= VenueReplyStationLimit);
        FUZZ_CHECK(reply->state.text.size() <= VenueReplyTextLimit);
        FUZZ_CHECK(reply->state.colour.size() <= VenueReplyStationLimit);
    }
    return 0;
}
