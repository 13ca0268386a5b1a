/*
 * Picks a MIDI output port by name, turns hex arguments into whole MIDI messages and writes them
 * to a port. ParseRawHex yields messages in the form SendToPort takes, while ChooseOutputPort
 * yields a name and SendToPort wants a number, so the caller has to match the two. Nothing is
 * printed here: failures come back as sentences in *error or in the PortChoice.
 */
#include "send/AlertSender.h"

#include "voice/Voice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace
{

std::string Hex(unsigned char byte)
{
    // Two digits and the terminating zero; 0x0A becomes "0A".
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string QuotedList(const std::vector<wxString>& names)
{
    std::string list;
    for (const wxString& name : names)
        list += (list.empty() ? "\"" : ", \"") + Utf8(name) + "\"";
    return list;
}

// A name is close to what was asked for when the two start alike, or when
// the name holds one of its words: "Midi Thru" finds "Midi Through Port-0".
bool IsCloseName(const wxString& lowerName, const wxString& lowerWanted)
{
    // Counts the letters both names share from the start. "midi thru" and "midi through port-0"
    // share eight, "midi thr", so they are close. Both arguments must already be in lower case.
    constexpr size_t CloseLength = 3;
    size_t common = 0;
    while (common < lowerName.length() && common < lowerWanted.length() &&
           lowerName[common] == lowerWanted[common])
        ++common;
    if (common >= CloseLength)
        return true;
    wxString rest = lowerWanted;
    while (!rest.empty())
    {
        // Without a space left, BeforeFirst gives the whole rest and AfterFirst nothing, which
        // ends the loop. Double spaces yield empty words, and the length test skips those along
        // with short ones that would match almost anything.
        const wxString word = rest.BeforeFirst(' ');
        rest = rest.AfterFirst(' ');
        if (word.length() >= CloseLength && lowerName.Find(word) != wxNOT_FOUND)
            return true;
    }
    return false;
}

// Several ports may carry the same name. Listed once, they count as one match in ChooseOutputPort
// and not as an ambiguity.
void AddOnce(std::vector<wxString>& names, const wxString& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// Data bytes that follow a status byte, or -1 for one that is not used.
int DataBytesAfter(unsigned char status)
{
    // Channel messages carry the channel in the low four bits, so only the high four decide. Data
    // bytes below 0x80 would fall into the default and get 2, and F0 and F7 would get 0 further
    // down, so the caller must deal with those first, as ParseRawHex does.
    switch (status & 0xF0)
    {
        case 0xC0:
        case 0xD0: return 1;
        case 0xF0: break;
        default: return 2;
    }
    switch (status)
    {
        case 0xF1:
        case 0xF3: return 1;
        case 0xF2: return 2;
        case 0xF4:
        case 0xF5: return -1;
        default: return 0;  // F6 and the real-time bytes F8..FF
    }
}

std::optional<std::vector<unsigned char>> HexBytes(const std::vector<std::string>& args,
                                                   std::string* error)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& arg = args[i];
        const std::string where = "HEX argument " + std::to_string(i + 1) + " \"" + arg + "\"";
        // The cast matters because isxdigit is undefined for negative char values. An empty
        // argument passes this test and is caught by the next one.
        if (!std::all_of(arg.begin(), arg.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        {
            *error = where + " is not hex digits";
            return std::nullopt;
        }
        if (arg.empty() || arg.size() % 2 != 0)
        {
            *error = where + " is not whole bytes (two hex digits each)";
            return std::nullopt;
        }
        // Bytes never span two arguments: "903C7F" gives 90 3C 7F, but "9" "0" has been refused
        // above. With the digits checked, stoul cannot throw.
        for (size_t d = 0; d < arg.size(); d += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoul(arg.substr(d, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

PortChoice ChooseOutputPort(const std::vector<wxString>& outputNames, const wxString& wanted)
{
    PortChoice choice;
    const std::string asked = "\"" + Utf8(wanted) + "\"";
    // An empty name would be found inside every port name, so it skips the matching and ends in
    // the full list of ports.
    if (!wanted.empty())
    {
        // An exact match is tried first and respects case, so "Synth" is chosen even when "Synth
        // 2" exists too.
        if (std::find(outputNames.begin(), outputNames.end(), wanted) != outputNames.end())
        {
            choice.outcome = PortChoice::Exact;
            choice.name = wanted;
            return choice;
        }
        const wxString lowerWanted = wanted.Lower();
        for (const wxString& name : outputNames)
            if (name.Lower().Find(lowerWanted) != wxNOT_FOUND)
                AddOnce(choice.names, name);
        if (choice.names.size() == 1)
        {
            choice.outcome = PortChoice::Substring;
            choice.name = choice.names.front();
            // On success names is empty; it holds only the alternatives that go with an error.
            choice.names.clear();
            return choice;
        }
        if (choice.names.size() > 1)
        {
            choice.outcome = PortChoice::Ambiguous;
            choice.error =
                asked + " matches several MIDI output ports: " + QuotedList(choice.names);
            return choice;
        }
        // Reached only when no name contains the wanted text. Close names are suggestions for the
        // error and never select a port.
        for (const wxString& name : outputNames)
            if (IsCloseName(name.Lower(), lowerWanted))
                AddOnce(choice.names, name);
    }

    choice.outcome = PortChoice::NoMatch;
    choice.error = "no MIDI output port matches " + asked;
    if (!choice.names.empty())
    {
        choice.error += "; close names: " + QuotedList(choice.names);
        return choice;
    }
    for (const wxString& name : outputNames)
        AddOnce(choice.names, name);
    choice.error += choice.names.empty() ? "; there are no MIDI output ports"
                                         : "; output ports: " + QuotedList(choice.names);
    return choice;
}

std::optional<std::vector<RawMessage>> ParseRawHex(const std::vector<std::string>& args,
                                                   std::string* error)
{
    const auto bytes = HexBytes(args, error);
    if (!bytes)
        return std::nullopt;
    if (bytes->empty())
    {
        *error = "--raw needs at least one byte";
        return std::nullopt;
    }

    // Message borders come from the status bytes, not from the arguments. 90 3C 7F C0 05 gives a
    // message of three bytes at index 0 and one of two at index 3. Each message needs its own
    // status byte, and one bad byte fails the whole input.
    std::vector<RawMessage> messages;
    size_t i = 0;
    while (i < bytes->size())
    {
        const unsigned char status = (*bytes)[i];
        const std::string where = "byte " + std::to_string(i + 1) + " (" + Hex(status) + ")";
        RawMessage message;
        if (status == 0xF0)
        {
            message.sysEx = true;
            size_t end = i + 1;
            // Stops at the first byte that is not data. Anything but F7 there is refused,
            // real-time bytes inside the SysEx included.
            while (end < bytes->size() && (*bytes)[end] < 0x80)
                ++end;
            if (end == bytes->size() || (*bytes)[end] != 0xF7)
            {
                *error = "the SysEx that starts at " + where + " does not end with F7";
                return std::nullopt;
            }
            // The added 1 takes in the F7: for F0 01 F7 at index 0, end is 2 and three bytes are
            // copied.
            message.bytes.assign(bytes->begin() + long(i), bytes->begin() + long(end) + 1);
        }
        else if (status < 0x80)
        {
            *error = where + " is a data byte without a status byte";
            return std::nullopt;
        }
        else if (status == 0xF7)
        {
            *error = where + " ends a SysEx that was not started";
            return std::nullopt;
        }
        else
        {
            const int data = DataBytesAfter(status);
            if (data < 0)
            {
                *error = where + " is not a MIDI status byte in use";
                return std::nullopt;
            }
            for (int d = 1; d <= data; ++d)
                if (i + size_t(d) >= bytes->size() || (*bytes)[i + size_t(d)] >= 0x80)
                {
                    *error = where + " needs " + std::to_string(data) + " data byte" +
                             (data == 1 ? "" : "s");
                    return std::nullopt;
                }
            message.bytes.assign(bytes->begin() + long(i), bytes->begin() + long(i) + data + 1);
        }
        // Taken before the move below empties the message. It is at least 1 here, so the loop
        // always advances.
        i += message.bytes.size();
        messages.push_back(std::move(message));
    }
    return messages;
}

std::string PortListLine(int number, bool input, bool output, const wxString& interfaceName,
                         const wxString& name)
{
    const char* direction = input ? (output ? "in/out" : "in") : (output ? "out" : "-");
    return std::to_string(number) + "\t" + direction + "\t" + Utf8(interfaceName) + "\t" +
           Utf8(name);
}

std::chrono::microseconds OutputDrainTime(std::size_t bytes)
{
    constexpr long WireMicrosecondsPerByte = 320;  // 10 bits at 31 250 baud
    constexpr long MarginMicroseconds = 10000;
    // Three bytes give 3 * 320 + 10000 = 10960 microseconds; no bytes still give the margin of
    // 10000.
    return std::chrono::microseconds(long(bytes) * WireMicrosecondsPerByte + MarginMicroseconds);
}

namespace
{

std::string MidiErrorText(wxMidiResult result)
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    wxString text = midi->GetErrorText(result);
    // A host error comes from the system's MIDI layer, whose own text, when there is one, gives
    // the detail.
    if (result == wxMIDI_ERR_HOST)
    {
        const wxString host = midi->GetHostErrorText();
        if (!host.empty())
            text += ": " + host;
    }
    return Utf8(text);
}

}  // namespace

wxMidiResult SendToPort(int number, const std::vector<RawMessage>& messages, std::string* error)
{
    wxMidiOutDevice device(number);
    wxMidiResult result = device.Open(0);
    if (result != wxMIDI_OK)
    {
        *error = "cannot open the port: " + MidiErrorText(result);
        return result;
    }

    size_t written = 0;
    for (const RawMessage& message : messages)
    {
        if (message.sysEx)
        {
            // No size goes along with the pointer, so the F7 at the end of the message has to mark
            // where it stops.
            MidiBytes bytes = message.bytes;  // the layer takes a non-const pointer
            result = device.Write(bytes.data(), 0);
        }
        else
        {
            // A short message has room for two data bytes, and absent ones are filled with 0: C0
            // 05 goes out as C0, 05, 0. The status byte is read without a check, so message.bytes
            // must not be empty.
            const auto data = [&](size_t i) -> unsigned char {
                return i < message.bytes.size() ? message.bytes[i] : 0;
            };
            wxMidiShortMessage shortMessage(message.bytes[0], data(1), data(2));
            result = device.Write(&shortMessage);
        }
        // The first failure ends the sending; messages already written stay sent, and only they
        // count towards the wait below.
        if (result != wxMIDI_OK)
        {
            *error = "cannot send: " + MidiErrorText(result);
            break;
        }
        written += message.bytes.size();
    }
    // Write may return before the bytes have left, and closing at once could cut them off. The
    // wait also follows a failed write, for the sake of the messages before it.
    std::this_thread::sleep_for(OutputDrainTime(written));
    device.Close();
    return result;
}
