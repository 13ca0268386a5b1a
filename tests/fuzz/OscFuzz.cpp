// Any bytes as one UDP datagram on the OSC port: the OSC library takes the
// packet apart (bundles included), the station's addresses are matched
// (patterns by the library, within their limits) and the mapping reads
// each message. The same bytes as an answer palisar-send reads. No input
// may crash any of it, and whatever comes out must be something the frame
// or palisar-send can use as it is.
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <wx/log.h>

#include "alert/AlertWords.h"
#include "FuzzCheck.h"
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
        OscPeer peer;
        peer.address.ss_family = AF_INET;
        peer.length = sizeof(sockaddr_in);
        return peer;
    }();
    static OscPacketReader station(
        [](const OscRequest& request) {
            FUZZ_CHECK(request.from.Known());
            if (!request.query)
                CheckAlert(request.alert);
        },
        nullptr, Station());
    FUZZ_CHECK(plain.IsOk() && station.IsOk());
    plain.Read(data, size);
    station.Read(data, size, from);

    if (const auto reply = ReadVenueReply(data, size))
    {
        FUZZ_CHECK(reply->station.size() <= VenueReplyStationLimit);
        FUZZ_CHECK(reply->state.text.size() <= VenueReplyTextLimit);
        FUZZ_CHECK(reply->state.colour.size() <= VenueReplyStationLimit);
    }
    return 0;
}
