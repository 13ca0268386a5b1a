// Any bytes as one UDP datagram on the OSC port: the OSC library takes the
// packet apart (bundles included) and the mapping reads each message. No
// input may crash either, and every alert that comes out must be one the
// frame can apply as it is.
#include <cstdint>
#include <wx/log.h>

#include "AlertSender.h"
#include "FuzzCheck.h"
#include "triggers/OscServer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The ignored-message trace lines would drown the fuzzer's output.
    wxLog::SetLogLevel(wxLOG_Error);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OscPacketReader reader([](const Alert& alert) {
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
    });
    FUZZ_CHECK(reader.IsOk());
    reader.Read(data, size);
    return 0;
}
