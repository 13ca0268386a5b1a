// The real palisar-send on the PortMidi test double, as a script runs it:
// what reaches the output port, what --list prints, and how bad input is
// answered. Run without DISPLAY: the sender must never need one.
#include <cstdlib>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "WaitFor.h"

namespace
{

using namespace std::chrono_literals;

// The sender numbers these from 0 in this order, inputs and outputs together. The names are chosen
// to clash: "desk" is part of three of them, one being an input, and "Desk Out" is also the start
// of "desk out 2" when case is ignored. The expected lists and messages below spell these names
// out, so a change here has to be carried into them.
const char* kDevices = "in:Desk In;out:Midi Through Port-0;out:Desk Out;out:desk out 2";

struct SendRun
{
    // Starts at a value no test expects, so an exit code that was never filled in cannot pass for
    // 0 or 2.
    int code = -1;
    std::string out;      // standard output
    std::string err;      // standard error
    std::string written;  // raw bytes that reached the output ports
    // True once at least one byte was written; an output file that exists but is empty counts as
    // nothing sent. It covers MIDI output only.
    bool wroteAnything = false;
};

// Runs palisar-send with `args` on the double's devices, with no display.
SendRun Send(const std::vector<std::string>& args)
{
    // A new directory for each call keeps the bytes and messages of one case out of the next.
    testsupport::TempDir dir;
    const std::string outputPath = dir.file("written.mid");
    // A shell sends standard error to a file; env takes the display away.
    std::vector<std::string> command = {"sh",
                                        "-c",
                                        "err=$1; shift; exec \"$@\" 2>\"$err\"",
                                        "sh",
                                        dir.file("stderr"),
                                        "env",
                                        "-u",
                                        "DISPLAY",
                                        "-u",
                                        "WAYLAND_DISPLAY",
                                        "LD_LIBRARY_PATH=" +
                                            std::string(std::getenv("PALISAR_FAKE_MIDI_DIR")),
                                        "PALISAR_FAKE_MIDI_DEVICES=" + std::string(kDevices),
                                        "PALISAR_FAKE_MIDI_OUTPUT=" + outputPath,
                                        std::getenv("PALISAR_SEND_EXE")};
    // The arguments go last, behind the executable. Each stays one word through "$@", so "Desk
    // Out" arrives as a single argument and "%s%n" unchanged.
    command.insert(command.end(), args.begin(), args.end());

    SendRun run;
    // This has to come before the two reads below, since the run is what fills those files.
    run.out = testsupport::RunCapture(command, &run.code);
    run.err = testsupport::ReadFile(dir.file("stderr"));
    run.written = testsupport::ReadFile(outputPath);
    run.wroteAnything = !run.written.empty();
    return run;
}

// Taking unsigned char lets values above 0x7F, such as 0xF0, stand in the braces without a cast.
// The length comes from the list and not from a terminator, so a zero byte would be kept.
std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Counts newline characters, so a last line without one is left out: "a\nb" gives 1 and an empty
// text gives 0.
size_t Lines(const std::string& text)
{
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

TEST(PalisarSend, ListPrintsEveryPortWithItsExactNameLast)
{
    const SendRun run = Send({"--list"});
    EXPECT_EQ(run.code, 0) << run.err;
    // Tabs separate the four fields, and the name comes last so that its blanks need no quoting.
    EXPECT_EQ(run.out, "0\tin\tfake\tDesk In\n"
                       "1\tout\tfake\tMidi Through Port-0\n"
                       "2\tout\tfake\tDesk Out\n"
                       "3\tout\tfake\tdesk out 2\n");
    EXPECT_EQ(run.err, "");
}

// Here err is the whole of standard error, with prefix and newline; in BadCase it is only the
// message.
struct SendCase
{
    const char* why;
    std::vector<std::string> args;
    std::string bytes;
    const char* err;
};

// The chosen port is announced only when the name given was a part or in another case. "Desk Out"
// must stay silent and unambiguous although "desk out 2" contains it too, so an exact name has to
// win over a partial match.
TEST(PalisarSend, SendsTheBytesAndSaysWhichPortAPartOfItsNameChose)
{
    // An alert is F0 7D 50 4C, the ID, a command letter, a colour letter, the text and F7: flash 7
    // Yellow ends in 07 'F' 'Y' F7. Raw arguments may hold several bytes each or split one
    // message, so "F07D01F7" "90" "3C" "40" gives seven bytes.
    const SendCase cases[] = {
        {"the README's first alert",
         {"--port", "Midi Through Port-0", "show", "1", "red", "Hello"},
         Bytes({0xF0, 0x7D, 0x50, 0x4C, 0x01, 'S', 'R', 'H', 'e', 'l', 'l', 'o', 0xF7}),
         ""},
        {"a unique part of a name, in another case",
         {"--port", "THROUGH", "flash", "7", "Yellow"},
         Bytes({0xF0, 0x7D, 0x50, 0x4C, 0x07, 'F', 'Y', 0xF7}),
         "palisar-send: using port \"Midi Through Port-0\"\n"},
        {"a hide without a colour gets the letter the message needs",
         {"--port", "Desk Out", "hide", "1"},
         Bytes({0xF0, 0x7D, 0x50, 0x4C, 0x01, 'H', 'R', 0xF7}),
         ""},
        {"raw bytes: a SysEx and a note-on",
         {"--port", "Desk Out", "--raw", "F07D01F7", "90", "3C", "40"},
         Bytes({0xF0, 0x7D, 0x01, 0xF7, 0x90, 0x3C, 0x40}),
         ""},
    };
    for (const SendCase& c : cases)
    {
        // Names the case in a failure message, as all cases share the same assertion lines.
        SCOPED_TRACE(c.why);
        const SendRun run = Send(c.args);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.written, c.bytes);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

struct BadCase
{
    const char* why;
    std::vector<std::string> args;
    const char* err;  // the one line on stderr, without "palisar-send: " and the newline
};

TEST(PalisarSend, BadInputIsOneLineAndExitCodeTwoWithNothingSent)
{
    // One byte over the limit. With the eight bytes around the text, 492 bytes of it make a
    // message of 500.
    const std::string text493(493, 'x');
    // Byte positions in the messages count from 1: in "903C40" "3C" the note-on takes bytes 1 to
    // 3, so the stray one is byte 4. In "Caf\xc3\xa9" byte 4 is the first of the two that encode
    // the accented letter. 128 is the first ID that no longer fits in 7 bits.
    const BadCase cases[] = {
        {"no port holds the name: the close names are listed",
         {"--port", "Midi Thru", "show", "1", "red"},
         "no MIDI output port matches \"Midi Thru\"; close names: \"Midi Through Port-0\""},
        {"nothing close: every output port is listed",
         {"--port", "Synth", "show", "1", "red"},
         "no MIDI output port matches \"Synth\"; output ports: \"Midi Through Port-0\", \"Desk "
         "Out\", \"desk out 2\""},
        {"an input port is not an output port",
         {"--port", "Desk In", "show", "1", "red"},
         "no MIDI output port matches \"Desk In\"; close names: \"Desk Out\", \"desk out 2\""},
        {"a part of two names",
         {"--port", "desk", "show", "1", "red"},
         "\"desk\" matches several MIDI output ports: \"Desk Out\", \"desk out 2\""},
        {"a port name with a format directive is printed as it is",
         {"--port", "%s%n", "show", "1", "red"},
         "no MIDI output port matches \"%s%n\"; output ports: \"Midi Through Port-0\", \"Desk "
         "Out\", \"desk out 2\""},
        {"ID out of range",
         {"--port", "Desk Out", "show", "128", "red"},
         "ID \"128\" is not a number from 0 to 127"},
        {"unknown colour",
         {"--port", "Desk Out", "show", "1", "pink"},
         "unknown colour \"pink\" (use P R G B Y O E W K, or magenta red green blue yellow orange "
         "grey white black)"},
        {"unknown command",
         {"--port", "Desk Out", "blink", "1", "red"},
         "unknown command \"blink\" (use show, hide, toggle or flash)"},
        {"text too long",
         {"--port", "Desk Out", "show", "1", "red", text493},
         "TEXT is 493 bytes long; at most 492 fit in an alert"},
        {"text beyond 7 bits",
         {"--port", "Desk Out", "show", "1", "red", "Caf\xc3\xa9"},
         "TEXT byte 4 is 0xC3, outside 7-bit ASCII"},
        {"bad input is found before the port is looked for",
         {"--port", "nowhere", "show", "1", "pink"},
         "unknown colour \"pink\" (use P R G B Y O E W K, or magenta red green blue yellow orange "
         "grey white black)"},
        {"raw: a SysEx without its end",
         {"--port", "Desk Out", "--raw", "F0", "7D", "01"},
         "the SysEx that starts at byte 1 (F0) does not end with F7"},
        {"raw: a valid message before a bad one is not sent either",
         {"--port", "Desk Out", "--raw", "903C40", "3C"},
         "byte 4 (3C) is a data byte without a status byte"},
        {"TEXT in more than one word",
         {"--port", "Desk Out", "show", "1", "red", "two", "words"},
         "too many arguments (quote TEXT if it has blanks) (see palisar-send --help)"},
        {"a colour missing (only a hide may leave it out)",
         {"--port", "Desk Out", "show", "1"},
         "a show needs a colour after its ID (see palisar-send --help)"},
        {"an ID missing, and a hide needs nothing more",
         {"--port", "Desk Out", "hide"},
         "a hide needs an ID (see palisar-send --help)"},
        {"an alert without a destination",
         {"show", "1", "red"},
         "an alert needs a destination first: --port NAME (a MIDI output port) or --osc "
         "HOST:PORT (see palisar-send --help)"},
        {"the old syntax: a port without --port",
         {"Desk Out", "1", "S", "R"},
         "an alert needs a destination first: --port NAME (a MIDI output port) or --osc "
         "HOST:PORT (see palisar-send --help)"},
        {"an option it does not have",
         {"--bogus", "show", "1", "red"},
         "unknown argument \"--bogus\" (see palisar-send --help)"},
        {"over OSC an unknown colour lists #RRGGBB too",
         {"--osc", "127.0.0.1:9", "show", "1", "pink"},
         "unknown colour \"pink\" (use P R G B Y O E W K, magenta red green blue yellow orange "
         "grey white black, or #RRGGBB)"},
        {"no arguments", {}, "nothing to do (see palisar-send --help)"},
    };
    for (const BadCase& c : cases)
    {
        SCOPED_TRACE(c.why);
        const SendRun run = Send(c.args);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.err, "palisar-send: " + std::string(c.err) + "\n");
        // Also catches a table entry that itself contains a newline, which the comparison above
        // would accept.
        EXPECT_EQ(Lines(run.err), 1u);
        EXPECT_FALSE(run.wroteAnything) << "nothing may be sent";
        EXPECT_EQ(run.out, "");
    }
}

TEST(PalisarSend, HelpGoesToStandardOutputWithCodeZero)
{
    const SendRun run = Send({"--help"});
    EXPECT_EQ(run.code, 0);
    // A hide takes no colour, and the usage says so.
    EXPECT_NE(run.out.find("palisar-send --port NAME show|toggle|flash ID COLOUR [TEXT]\n"
                           "       palisar-send --port NAME hide ID [COLOUR]\n"),
              std::string::npos)
        << run.out;
    // Matches the end of a usage line that joins both forms with a bar, so the two lines checked
    // above cannot satisfy it.
    EXPECT_NE(run.out.find("show|toggle|flash ID COLOUR [TEXT] | hide ID [COLOUR]\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
}

// The sender is a console program: it must not even load the GUI library,
// which is what would ask for a display.
TEST(PalisarSend, LoadsNoGuiLibrary)
{
    int code = -1;
    // The dynamic section names the libraries the executable itself asks for, not those that they
    // load in turn.
    const std::string dynamic =
        testsupport::RunCapture({"readelf", "-d", std::getenv("PALISAR_SEND_EXE")}, &code);
    // Skipping leaves the test here, so the checks below see only the output of a readelf that
    // succeeded.
    if (code != 0)
        GTEST_SKIP() << "readelf is not available here";
    // Proves that the listing really holds library names; without it, an empty output would pass
    // the two checks that follow.
    EXPECT_NE(dynamic.find("libwx_base"), std::string::npos) << dynamic;
    // wxWidgets puts its windows in a library with "_core" in its name, apart from the base
    // library that console programs use.
    EXPECT_EQ(dynamic.find("_core"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("gtk"), std::string::npos) << dynamic;
}

}  // namespace
