// palisar-send: lists the MIDI ports, and sends one alert message to an
// output port, so a show can be tried without a sequencer or a desk.
//
//   palisar-send --list
//   palisar-send PORT ID COMMAND COLOUR [TEXT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/string.h>

#include "midihelpers.h"
#include "wxMidi.h"

namespace {

const char kUsage[] =
    "usage: palisar-send --list\n"
    "       palisar-send PORT ID COMMAND COLOUR [TEXT]\n"
    "  PORT     exact name of a MIDI output port (see --list)\n"
    "  ID       alert identity, 0..127\n"
    "  COMMAND  S show, H hide, T toggle, F show for the configured time\n"
    "  COLOUR   P R G B Y O E W K (anything else shows grey)\n"
    "  TEXT     the line to show, printable ASCII, at most 492 characters\n";

int Usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "palisar-send: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int List()
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    const int count = midi->CountDevices();
    for (int id = 0; id < count; ++id) {
        wxMidiDevice device(id);
        const char* kind = device.IsInput() ? (device.IsOutput() ? "in/out" : "in") : "out";
        std::printf("%2d  %-6s %s (%s)\n", id, kind, device.DeviceName().utf8_str().data(),
                    device.InterfaceName().utf8_str().data());
    }
    if (count == 0)
        std::printf("no MIDI ports\n");
    return 0;
}

bool ParseIdentity(const char* text, unsigned char* id)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 127)
        return false;
    *id = static_cast<unsigned char>(value);
    return true;
}

// Alert text travels as System-Exclusive data, where a byte with the top
// bit set would end the message early: only printable ASCII is sent.
bool IsSendableText(const char* text)
{
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E)
            return false;
    return true;
}

int Send(int argc, char** argv)
{
    const wxString port = wxString::FromUTF8(argv[1]);
    unsigned char id = 0;
    if (!ParseIdentity(argv[2], &id))
        return Usage("ID must be a number from 0 to 127");
    if (std::strlen(argv[3]) != 1 || std::strlen(argv[4]) != 1)
        return Usage("COMMAND and COLOUR are one letter each");
    const char* text = argc > 5 ? argv[5] : "";
    if (!IsSendableText(text))
        return Usage("TEXT must be printable ASCII");
    if (std::strlen(text) > 492)
        return Usage("TEXT is longer than 492 characters");

    std::vector<wxByte> bytes{0xF0, 0x7D, 0x50, 0x4C, id, static_cast<wxByte>(argv[3][0]),
                              static_cast<wxByte>(argv[4][0])};
    for (const char* p = text; *p; ++p)
        bytes.push_back(static_cast<wxByte>(*p));
    bytes.push_back(0xF7);

    wxMidiContext* midi = wxMidiContext::GetInstance();
    const int number = midiHelper::FindOutputDevice(port);
    if (number < 0) {
        std::fprintf(stderr, "palisar-send: no MIDI output port named \"%s\" (see --list)\n",
                     argv[1]);
        return 1;
    }
    wxMidiOutDevice device(number);
    wxMidiResult result = device.Open(0);
    if (result == wxMIDI_OK) {
        wxMidiSysExMessage message(bytes.data(), static_cast<int>(bytes.size()), 0);
        result = device.Write(&message);
        device.Close();
    }
    if (result != wxMIDI_OK) {
        std::fprintf(stderr, "palisar-send: %s\n", midi->GetErrorText(result).utf8_str().data());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The MIDI layer's trace lines are for the program's debug mode only.
    wxLog::SetLogLevel(wxLOG_Info);
    wxInitializer wx;
    if (!wx.IsOk()) {
        std::fprintf(stderr, "palisar-send: cannot start the toolkit\n");
        return 1;
    }
    if (argc == 2 && std::string(argv[1]) == "--list")
        return List();
    if (argc == 5 || argc == 6)
        return Send(argc, argv);
    return Usage(nullptr);
}
