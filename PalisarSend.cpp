// palisar-send: lists the MIDI ports, and sends an alert (or raw bytes) to
// an output port, so stage displays can be driven from scripts without
// hand-written System-Exclusive bytes. A console program: it needs no
// display.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "AlertSender.h"
#include "MidiSystem.h"
#include "PalisarVersion.h"
#include "midihelpers.h"
#include "triggers/OscServer.h"
#include "wxMidi.h"

namespace
{

// Printed whole by --help through fputs, so a percent sign in it needs no doubling. The doubled
// backslash in the TEXT entry comes out as a single one, which is the form bash expects. The exit
// statuses at its end restate the constants below, so the two have to change together.
const char kUsage[] =
    "usage: palisar-send --list\n"
    "       palisar-send --port NAME show|hide|toggle|flash ID COLOUR [TEXT]\n"
    "       palisar-send --port NAME --raw HEX...\n"
    "       palisar-send --osc HOST:PORT [--blink N] [--seconds S] [--display N|all]\n"
    "                    show|hide|toggle|flash ID COLOUR [TEXT]\n"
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
    "           OscPort of the program there; [ADDRESS]:PORT for IPv6); no\n"
    "           MIDI port needed\n"
    "  --blink N    over OSC: the alert blinks N times (0..20) as it comes up\n"
    "  --seconds S  over OSC: the alert stays S seconds (0.1..3600, such as\n"
    "           2.5), then goes, whichever command showed it\n"
    "  --display D  over OSC: the alert shows on display D (from 1), or on\n"
    "           every display with all\n"
    "           (an alert message over MIDI has no place for these three)\n"
    "\n"
    "exit status: 0 sent or listed, 2 bad arguments (nothing sent),\n"
    "1 the MIDI port (or the OSC datagram) failed to open or to send\n";

constexpr int ExitSent = 0;
// Despite the name, also the status for an OSC datagram that could not be sent and for a toolkit
// that did not start.
constexpr int ExitMidiFailure = 1;
// Nothing has been sent when this comes back: each path that returns it leaves before SendToPort
// or SendOscAlert is called.
constexpr int ExitBadInput = 2;

// Hands back the exit status so that a caller can report and leave in one statement. FindPort
// wants only the message and drops the status, as it answers with a device number.
int BadInput(const std::string& problem)
{
    std::fprintf(stderr, "palisar-send: %s\n", problem.c_str());
    return ExitBadInput;
}

// For a command line of the wrong shape, where the help text is of use; a wrong value in a
// well-formed one goes to BadInput without the hint.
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

// Only port lines go to standard output, the explanations to standard error, so a script can pipe
// the list into cut. Having no port at all still counts as success.
int List()
{
    const int count = wxMidiContext::GetInstance()->CountDevices();
    for (int number = 0; number < count; ++number)
    {
        const wxMidiDevice device(number);
        // The line goes through %s, so a percent sign in a port name is printed as it is. The
        // temporary string behind c_str() lives until the printf has returned.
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
    // non-empty argument tells of a bad encoding. An argument that is itself empty passes on to
    // ChooseOutputPort.
    if (name.empty() && *wanted)
    {
        BadInput("the port name is not UTF-8 text");
        return -1;
    }
    // Inputs are left out, so an input with the same name cannot make the choice ambiguous. A
    // position in this list is therefore no device number: with an input at 0 and outputs at 1 and
    // 2, the outputs sit at 0 and 1. That is why the chosen name is looked up again at the end.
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
    if (choice.outcome == PortChoice::Substring)
        std::fprintf(stderr, "palisar-send: using port \"%s\"\n", choice.name.utf8_str().data());
    // The same lookup the program makes for MidiInPort: of several ports
    // with that name, the lowest number.
    return midiHelper::FindOutputDevice(choice.name);
}

// The common end of both MIDI paths. The messages arrive fully built, so what is left to fail is
// the port: 2 when no port fits the name, 1 when opening or sending fails.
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

// The words are read before the port is looked up, so when both are wrong only the words are
// reported. The alert becomes a list of one message and then takes the same path as --raw.
int SendAlert(const char* port, const std::vector<std::string>& args)
{
    std::string error;
    const auto words = ReadAlertWords(args, AlertRoad::Midi, &error);
    if (!words)
        return BadInput(error);
    return Send(port, {RawMessage{true, BuildAlertMessage(words->identity, words->command,
                                                          words->colour, words->text)}});
}

int SendOsc(const std::string& hostPort, const std::vector<std::string>& args)
{
    std::string error, host, port;
    // The two halves are not used further, since SendOscAlert takes the address whole. Splitting
    // it here first makes a malformed address end with 2, as bad input, instead of 1, as a failed
    // send.
    if (!SplitHostPort(hostPort, &host, &port, &error))
        return BadInput(error);
    const auto words = ReadAlertWords(args, AlertRoad::Osc, &error);
    if (!words)
        return BadInput(error);
    if (!SendOscAlert(hostPort, *words, &error))
    {
        std::fprintf(stderr, "palisar-send: %s\n", error.c_str());
        return ExitMidiFailure;
    }
    return ExitSent;
}

// All the hex is parsed before the port is opened, so a mistake in the last byte keeps the earlier
// messages from going out too.
int SendRaw(const char* port, const std::vector<std::string>& args)
{
    std::string error;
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
    // Keeps the toolkit initialised until main returns, by whichever path, so it has to stay in
    // scope around all the work below.
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "palisar-send: cannot start the toolkit\n");
        return ExitMidiFailure;
    }

    const std::vector<std::string> args(argv + 1, argv + argc);
    // This, --version and --list count only when they stand alone: "--list extra" matches none of
    // the three and ends as an unknown argument.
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
    // Has to come before the tests below, which read args[0] without looking at the size.
    if (args.empty())
        return BadUsage("nothing to do");
    if (args[0] == "--osc")
    {
        if (args.size() < 2)
            return BadUsage("--osc needs HOST:PORT");
        return SendOsc(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args[0] != "--port")
        return BadUsage("unknown argument \"" + args[0] + "\"");
    if (args.size() < 2)
        return BadUsage("--port needs a port name");
    const char* port = argv[2];
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    // Recognised only straight after the port name; anywhere later it is handed to ReadAlertWords
    // like any other word.
    if (!rest.empty() && rest[0] == "--raw")
        return SendRaw(port, std::vector<std::string>(rest.begin() + 1, rest.end()));
    return SendAlert(port, rest);
}
