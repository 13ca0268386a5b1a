// palisar-send: lists the MIDI ports, and sends an alert (or raw bytes) to
// an output port, so stage displays can be driven from scripts without
// hand-written System-Exclusive bytes. A console program: it needs no
// display.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "send/AlertSender.h"
#include "midi/MidiSystem.h"
#include "PalisarVersion.h"
#include "midi/midihelpers.h"
#include "osc/OscServer.h"
#include "osc/VenueClient.h"
#include "osc/VenueMessages.h"
#include "osc/VenueSockets.h"
#include "midi/wxMidi.h"

namespace
{

// Printed to stdout by --help, and pointed at by every BadUsage message. The defaults quoted here
// are repeated by hand in the value_or calls of OscConversation (0.5 for --query, 2 for --expect,
// 60 for --wait-ack), and the exit statuses in the constants below, so a change to either has to
// be made in both places.
const char kUsage[] =
    "usage: palisar-send --list\n"
    "       palisar-send --port NAME show|toggle|flash ID COLOUR [TEXT]\n"
    "       palisar-send --port NAME hide ID [COLOUR]\n"
    "       palisar-send --port NAME --raw HEX...\n"
    "       palisar-send --osc GROUP_OR_HOST:PORT [--ttl N] [--station NAME]\n"
    "                    [--expect N] [--wait-ack N] [--timeout S]\n"
    "                    [--blink N] [--seconds S] [--display N|all]\n"
    "                    show|toggle|flash ID COLOUR [TEXT] | hide ID [COLOUR]\n"
    "       palisar-send --osc GROUP_OR_HOST:PORT [--station NAME] [--timeout S] --query\n"
    "       palisar-send --help | --version\n"
    "\n"
    "  --list   every MIDI port, one a line in device-number order:\n"
    "           NUMBER<tab>in|out<tab>INTERFACE<tab>NAME, the name exactly as\n"
    "           MidiInPort must hold it (cut -f4- gives it)\n"
    "  --port   the output port: its exact name, or any part of it in any case\n"
    "           if that part names only one port\n"
    "  show     show the alert if none is on screen; hide: hide it if it is\n"
    "           this ID's; toggle: either; flash: show it for SplashDuration\n"
    "  ID       alert identity, 0..127\n"
    "  COLOUR   P magenta, R red, G green, B blue, Y yellow, O orange,\n"
    "           E grey (or gray), W white, K black; letter or word, any case;\n"
    "           a hide needs none; over OSC also #RRGGBB, any colour\n"
    "  TEXT     the text to show, at most 492 bytes: 7-bit ASCII over MIDI,\n"
    "           UTF-8 over OSC; a newline in it ($'Line 1\\nLine 2' in bash)\n"
    "           starts a new line\n"
    "  --raw    bytes in hex, two digits each (\"F0 7D F7\" or \"F07DF7\"); a\n"
    "           SysEx goes as one message, a status byte with its data bytes\n"
    "           as a short message\n"
    "  --osc    send the alert as an OSC message over UDP to HOST:PORT (the\n"
    "           OscPort of the program there; [ADDRESS]:PORT for IPv6), or to\n"
    "           a multicast group GROUP:PORT (its OscGroup); no MIDI port needed\n"
    "  --ttl    hops a multicast datagram may travel (0..255, default 1)\n"
    "  --station  only the station of this name (its Station), or of this\n"
    "           OSC pattern: F*, {FOH,Stage}, Stage[1-3]\n"
    "  --expect N  send again every 250 ms until N stations have answered\n"
    "           with their state for this ID, printing each as it does:\n"
    "           STATION<tab>STATE<tab>ID<tab>COLOUR<tab>TEXT (not for toggle,\n"
    "           which a second copy would undo)\n"
    "  --wait-ack N  then wait for N stations to acknowledge the alert (a\n"
    "           click on it there), printing STATION<tab>ack<tab>ID for each;\n"
    "           without --expect, then say on stderr which stations answered\n"
    "  --timeout S  how long to wait: seconds, default 2 for --expect, 60 for\n"
    "           --wait-ack, 0.5 for --query\n"
    "  --query  ask what the stations show; one line each, as --expect prints\n"
    "  --blink N    over OSC: the alert blinks N times (0..20) as it comes up\n"
    "  --seconds S  over OSC: the alert stays S seconds (0.1..3600, such as\n"
    "           2.5), then goes, whichever command showed it\n"
    "  --display D  over OSC: the alert shows on display D (from 1), or on\n"
    "           every display with all\n"
    "           (an alert message over MIDI has no place for these three)\n"
    "\n"
    "exit status: 0 sent or listed (and every station answered), 2 bad\n"
    "arguments (nothing sent), 1 the MIDI port (or the OSC datagram) failed\n"
    "to open or to send, or fewer stations answered than --expect or\n"
    "--wait-ack asked for\n";

// Scripts test these numbers, and the usage text promises them. ExitMidiFailure also covers
// failures without MIDI: an OSC target that can't be resolved or sent to, too few answering
// stations, or a toolkit that doesn't start.
constexpr int ExitSent = 0;
constexpr int ExitMidiFailure = 1;
constexpr int ExitBadInput = 2;

// Hands back the exit status so that a caller can report and leave in one return statement.
// FindPort is the exception: it ignores the status and returns -1, which Send turns into the same
// ExitBadInput.
int BadInput(const std::string& problem)
{
    std::fprintf(stderr, "palisar-send: %s\n", problem.c_str());
    return ExitBadInput;
}

// For arguments of the wrong form, where the usage text helps; a value that is merely wrong, such
// as an unknown port name, goes to BadInput without the hint.
int BadUsage(const std::string& problem)
{
    return BadInput(problem + " (see palisar-send --help)");
}

// With no MIDI system at all, why there is no port at all.
void SayWhatMidiLacks()
{
    const std::string missing = MissingMidiSystem();
    if (!missing.empty())
        std::fprintf(stderr, "palisar-send: %s\n", missing.c_str());
}

// Port lines go to stdout and remarks to stderr, so a script that cuts the output into columns
// never reads a remark as a port. Finding no ports still counts as success, since the listing
// itself worked.
int List()
{
    const int count = wxMidiContext::GetInstance()->CountDevices();
    for (int number = 0; number < count; ++number)
    {
        const wxMidiDevice device(number);
        std::printf("%s\n", PortListLine(number, device.IsInput(), device.IsOutput(),
                                         device.InterfaceName(), device.DeviceName())
                                .c_str());
    }
    if (count == 0)
    {
        SayWhatMidiLacks();
        std::fprintf(stderr, "palisar-send: no MIDI ports\n");
    }
    return ExitSent;
}

// The device number of the port that `wanted` names, or -1 after saying why
// not on stderr.
int FindPort(const char* wanted)
{
    const wxString name = wxString::FromUTF8(wanted);
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8, so an empty result from a
    // non-empty argument means bad encoding. A name that really is empty passes on to
    // ChooseOutputPort.
    if (name.empty() && *wanted)
    {
        BadInput("the port name is not UTF-8 text");
        return -1;
    }
    // Names only, so a position here is not a device number: with an input as device 0 and an
    // output as device 1, outputs[0] belongs to device 1. That is why the chosen name is looked up
    // again at the end.
    std::vector<wxString> outputs;
    const int count = wxMidiContext::GetInstance()->CountDevices();
    for (int number = 0; number < count; ++number)
    {
        const wxMidiDevice device(number);
        if (device.IsOutput())
            outputs.push_back(device.DeviceName());
    }
    const PortChoice choice = ChooseOutputPort(outputs, name);
    if (choice.outcome == PortChoice::NoMatch || choice.outcome == PortChoice::Ambiguous)
    {
        if (count == 0)
            SayWhatMidiLacks();
        BadInput(choice.error);
        return -1;
    }
    // A partial name may have picked a port the user didn't have in mind, so the full name is
    // shown; an exact match needs no remark. It goes to stderr, like the other remarks.
    if (choice.outcome == PortChoice::Substring)
        std::fprintf(stderr, "palisar-send: using port \"%s\"\n", choice.name.utf8_str().data());
    // The same lookup the program makes for MidiInPort: of several ports
    // with that name, the lowest number.
    return midiHelper::FindOutputDevice(choice.name);
}

// The last step for both alerts and raw bytes. No matching port gives status 2 with nothing
// opened, while a failure to open or write gives status 1; FindPort has already printed its own
// reason.
int Send(const char* port, const std::vector<RawMessage>& messages)
{
    const int number = FindPort(port);
    if (number < 0)
        return ExitBadInput;
    std::string error;
    if (SendToPort(number, messages, &error) != wxMIDI_OK)
    {
        std::fprintf(stderr, "palisar-send: %s\n", error.c_str());
        return ExitMidiFailure;
    }
    return ExitSent;
}

int SendAlert(const char* port, const std::vector<std::string>& args)
{
    std::string error;
    // The alert is read before any port is looked for, so a mistake in the ID, colour or text is
    // reported even on a machine without MIDI ports.
    const auto words = ReadAlertWords(args, AlertRoad::Midi, &error);
    if (!words)
        return BadInput(error);
    // The true marks the alert as one System-Exclusive message, which SendToPort writes whole
    // instead of as short messages.
    return Send(port, {RawMessage{true, BuildAlertMessage(words->identity, words->command,
                                                          words->colour, words->text)}});
}

// The OSC road: one datagram, or the conversation --expect, --wait-ack
// and --query have with the stations.
class OscConversation
{
public:
    using Clock = std::chrono::steady_clock;

    // Only stores the options and the hop limit; nothing is resolved yet. Open has to succeed
    // before Send, Query, Expect or WaitForAcks is called, because they use the target and socket
    // it fills in.
    explicit OscConversation(const OscSendOptions& options)
        : m_options(options), m_sender(options.ttl)
    {}

    // Resolves the target; false after saying why.
    bool Open()
    {
        std::string error;
        if (!ResolveUdpTarget(m_options.target, &m_target, &error))
        {
            std::fprintf(stderr, "palisar-send: cannot send to %s: %s\n", m_options.target.c_str(),
                         error.c_str());
            return false;
        }
        // The socket has to be of the target's address family, IPv4 or IPv6, so it can be asked
        // for only once the target is resolved. It is the sender's own socket, so replies are read
        // where the datagrams left from, and this class never closes it.
        m_socket = m_sender.Socket(m_target.address.ss_family);
        return true;
    }

    bool Send(const std::vector<char>& datagram)
    {
        // An empty datagram is refused before the sender sees it and reported like a failed send.
        if (!datagram.empty() && m_sender.Send(m_target, datagram))
            return true;
        std::fprintf(stderr, "palisar-send: cannot send to %s\n", m_options.target.c_str());
        return false;
    }

    // Asks once, then listens for the whole timeout, since the number of stations that will answer
    // isn't known beforehand. Silence is explained on stderr but still exits with 0; only a failed
    // send is an error.
    int Query()
    {
        if (!Send(QueryMessage(m_options.station)))
            return ExitMidiFailure;
        const double seconds = m_options.timeout.value_or(0.5);
        std::set<std::string> seen;
        ReadReplies(m_socket, Until(seconds), [&](const VenueReply& reply, const OscPeer& from) {
            const std::string station = StationKey(reply, from);
            // The kind is tested first, so an acknowledgement doesn't mark a station as seen and
            // suppress its later state line. The set lets each station print only once.
            if (reply.kind == VenueReply::State && seen.insert(station).second)
                Print(StateLine(station, reply.state));
            return false;
        });
        if (seen.empty())
        {
            std::fprintf(stderr, "palisar-send: no station answered within %s s\n",
                         Seconds(seconds).c_str());
            SayWhatMakesAStationAnswer();
        }
        return ExitSent;
    }

    // Sends `datagram` about alert `identity` until `expect` stations have
    // answered for it.
    int Expect(const std::vector<char>& datagram, int identity)
    {
        // The first send is checked here, so an unreachable target fails at once. The repeats in
        // the last argument of ReadReplies ignore their result; a lost one just leaves the wait
        // running until the timeout.
        if (!Send(datagram))
            return ExitMidiFailure;
        const double seconds = m_options.timeout.value_or(2);
        std::set<std::string> answered;
        // The latest foreign alert ID reported by each station, used only to explain a shortfall
        // after the timeout.
        std::map<std::string, int> otherAlert;
        const bool done = ReadReplies(
            m_socket, Until(seconds),
            [&](const VenueReply& reply, const OscPeer& from) {
                const std::string station = StationKey(reply, from);
                // Someone may click the alert while answers are still being collected. Noting it
                // here lets WaitForAcks count it later instead of waiting for a click that has
                // already happened.
                if (reply.kind == VenueReply::Ack)
                    NoteAck(reply, station, identity);
                if (reply.kind != VenueReply::State)
                    return false;
                // A station showing something else isn't counted, but may still come round: with
                // ID 5 expected, a state for ID 9 is remembered and the wait goes on, and a later
                // state for ID 5 counts.
                if (reply.identity != identity)
                {
                    otherAlert[station] = reply.identity;
                    return false;
                }
                // Every repeat can draw another answer from the same station. With --expect 2 and
                // answers from FOH, FOH and Stage, the set grows to 1, stays at 1, then reaches 2
                // and ends the wait, printing two lines.
                if (answered.insert(station).second)
                    Print(StateLine(station, reply.state));
                return int(answered.size()) >= m_options.expect;
            },
            std::chrono::milliseconds(250), [&] { m_sender.Send(m_target, datagram); });
        if (done)
            return ExitSent;
        std::fprintf(stderr, "palisar-send: %zu of %d stations answered for ID %d within %s s\n",
                     answered.size(), m_options.expect, identity, Seconds(seconds).c_str());
        // A station may have reported another alert first and the wanted one afterwards; those are
        // in both collections and are left out here.
        for (const auto& [station, other] : otherAlert)
            if (!answered.count(station))
                std::fprintf(stderr, "palisar-send: %s answered, showing alert %d\n",
                             station.c_str(), other);
        if (answered.empty() && otherAlert.empty())
            SayWhatMakesAStationAnswer();
        return ExitMidiFailure;
    }

    // Runs after the alert has gone out, and after Expect has succeeded if --expect was given. Its
    // timeout starts afresh, so --timeout 5 with both options can take up to about 10 seconds.
    int WaitForAcks(int identity)
    {
        const double seconds = m_options.timeout.value_or(60);
        // Acknowledgements noted during Expect may already be enough; then the left side is true
        // and the socket isn't read at all.
        const bool done = int(m_acked.size()) >= m_options.waitAck ||
                          ReadReplies(m_socket, Until(seconds),
                                      [&](const VenueReply& reply, const OscPeer& from) {
                                          const std::string station = StationKey(reply, from);
                                          if (reply.kind == VenueReply::Ack)
                                              NoteAck(reply, station, identity);
                                          // States of any alert ID are kept, not just this one's,
                                          // because the summary below tells what each answering
                                          // station shows.
                                          if (reply.kind == VenueReply::State)
                                              NoteAnswer(reply, station);
                                          return int(m_acked.size()) >= m_options.waitAck;
                                      });
        if (!done)
            std::fprintf(stderr,
                         "palisar-send: %zu of %d stations acknowledged ID %d within %s s\n",
                         m_acked.size(), m_options.waitAck, identity, Seconds(seconds).c_str());
        // Without --expect nothing else says which stations the alert
        // reached; their answers came in while the acknowledgements were
        // awaited.
        if (!m_options.expect && !m_answered.empty())
            std::fprintf(stderr, "palisar-send: %s\n", AnsweredLine(m_answered, identity).c_str());
        return done ? ExitSent : ExitMidiFailure;
    }

private:
    // A steady clock keeps the deadline right when the system time is changed. The cast is needed
    // because fractional seconds, such as 0.5, don't convert implicitly to the clock's whole
    // ticks.
    static Clock::time_point Until(double seconds)
    {
        return Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    static std::string Seconds(double seconds)
    {
        char text[32];
        // %g drops trailing zeros, so messages read "2 s" and "0.5 s" rather than "2.000000 s".
        std::snprintf(text, sizeof text, "%g", seconds);
        return text;
    }

    // Nothing came back at all: a Palisar that only shows alerts (OscPort
    // alone) is silent, which is easily taken for one that is not reached.
    static void SayWhatMakesAStationAnswer()
    {
        std::fprintf(stderr, "palisar-send: nothing answered: no Palisar listens there, or its "
                             "settings have none of Station, OscGroup and OscFeedback, without "
                             "which it shows alerts but never answers\n");
    }

    static void Print(const std::string& line)
    {
        std::printf("%s\n", line.c_str());
        // Stdout is buffered in blocks when it goes to a pipe; without the flush, a script
        // following the replies would see them only when the program ends.
        std::fflush(stdout);
    }

    void NoteAck(const VenueReply& reply, const std::string& station, int identity)
    {
        // The insert comes last on purpose: an acknowledgement for another ID, or one nobody asked
        // for, must not enter the set, whose size decides when the wait ends. A second click from
        // the same station fails the insert and prints nothing.
        if (!m_options.waitAck || reply.identity != identity || !m_acked.insert(station).second)
            return;
        Print(station + "\tack\t" + std::to_string(identity));
    }

    // A station's first answer.
    void NoteAnswer(const VenueReply& reply, const std::string& station)
    {
        // A vector with a linear search keeps the stations in the order they answered. A later
        // state from a known station is dropped, not merged.
        const bool known =
            std::any_of(m_answered.begin(), m_answered.end(),
                        [&](const StationAnswer& answer) { return answer.station == station; });
        if (!known)
            m_answered.push_back({station, reply.state});
    }

    const OscSendOptions m_options;
    UdpSender m_sender;
    UdpTarget m_target;
    // Stays -1 until Open succeeds.
    int m_socket = -1;
    // Filled by Expect as well as WaitForAcks, so it has to outlive a single call.
    std::set<std::string> m_acked;
    std::vector<StationAnswer> m_answered;
};

// Everything that can be wrong in the arguments is checked before Open, which keeps the promise
// that status 2 means nothing was sent.
int SendOsc(const std::vector<std::string>& args)
{
    std::string error;
    std::vector<std::string> words;
    const auto options = ReadOscOptions(args, &words, &error);
    if (!options)
        return BadUsage(error);
    std::string host, port;
    // Checks only the form of the target; host and port aren't used further, as Open resolves the
    // whole string again. Doing it here makes a malformed target status 2 rather than the status 1
    // of a failed lookup.
    if (!SplitHostPort(options->target, &host, &port, &error))
        return BadInput(error);
    OscConversation conversation(*options);
    if (options->query)
    {
        if (!conversation.Open())
            return ExitMidiFailure;
        return conversation.Query();
    }
    const auto alert = ReadAlertWords(words, AlertRoad::Osc, &error);
    if (!alert)
        return BadInput(error);
    // This has to wait until the alert words are read, as they hold the command. A toggle with
    // --wait-ack alone is fine, because that path sends a single datagram.
    if (options->expect && alert->command == 'T')
        return BadUsage("--expect sends the alert again until the stations answer, and a toggle "
                        "sent twice is undone; use show or hide");
    const std::vector<char> datagram = OscAlertDatagram(*alert, options->station);
    if (!conversation.Open())
        return ExitMidiFailure;
    const int identity = alert->identity;
    const int sent = options->expect ? conversation.Expect(datagram, identity)
                                     : (conversation.Send(datagram) ? ExitSent : ExitMidiFailure);
    // Waiting for clicks makes no sense if the alert failed to go out or too few stations
    // confirmed it, so that status is returned as it is.
    if (sent != ExitSent || !options->waitAck)
        return sent;
    return conversation.WaitForAcks(identity);
}

int SendRaw(const char* port, const std::vector<std::string>& args)
{
    std::string error;
    // All of the hex is parsed before the port is looked up, so a bad last byte stops the earlier
    // messages from going out too.
    const auto messages = ParseRawHex(args, &error);
    if (!messages)
        return BadInput(error);
    return Send(port, *messages);
}

}  // namespace

int main(int argc, char** argv)
{
    // The MIDI layer's trace lines are for the program's debug mode only.
    wxLog::SetLogLevel(wxLOG_Info);
    QuietMidiSystemErrors();
    // Lives until main returns, so the toolkit stays up through every MIDI and socket call below.
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "palisar-send: cannot start the toolkit\n");
        return ExitMidiFailure;
    }

    const std::vector<std::string> args(argv + 1, argv + argc);
    // These switches count only when they stand alone; with anything after them they fall through
    // to the checks further down.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        std::fputs(kUsage, stdout);
        return ExitSent;
    }
    if (args.size() == 1 && args[0] == "--version")
    {
        std::printf("palisar %s\n", PALISAR_VERSION);
        return ExitSent;
    }
    if (args.size() == 1 && args[0] == "--list")
        return List();
    // Has to come before the tests below, which read args[0].
    if (args.empty())
        return BadUsage("nothing to do");
    if (IsOscOption(args[0]))
        return SendOsc(args);
    // An alert, or anything else that is no option, without a destination
    // first.
    if (args[0].compare(0, 1, "-") != 0)
        return BadUsage("an alert needs a destination first: --port NAME (a MIDI output port) "
                        "or --osc HOST:PORT");
    if (args[0] != "--port")
        return BadUsage("unknown argument \"" + args[0] + "\"");
    if (args.size() < 2)
        return BadUsage("--port needs a port name");
    // The same text as args[1], since args leaves out the program name; the pointer stays valid
    // for the whole run.
    const char* port = argv[2];
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    // --raw is recognised only directly after the port name. For --port Out --raw F0 7D F7, rest
    // holds four strings and ParseRawHex gets the last three. With nothing after the port name,
    // rest is empty and SendAlert deals with it.
    if (!rest.empty() && rest[0] == "--raw")
        return SendRaw(port, std::vector<std::string>(rest.begin() + 1, rest.end()));
    return SendAlert(port, rest);
}
