#include "AlertSender.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

namespace
{

std::string Lower(const std::string& word)
{
    std::string lower = word;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string Hex(unsigned char byte)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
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
        const wxString word = rest.BeforeFirst(' ');
        rest = rest.AfterFirst(' ');
        if (word.length() >= CloseLength && lowerName.Find(word) != wxNOT_FOUND)
            return true;
    }
    return false;
}

void AddOnce(std::vector<wxString>& names, const wxString& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// Data bytes that follow a status byte, or -1 for one that is not used.
int DataBytesAfter(unsigned char status)
{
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
        for (size_t d = 0; d < arg.size(); d += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoul(arg.substr(d, 2), nullptr, 16)));
    }
    return bytes;
}

// At most 492 text bytes on either road: what the program's 500-byte
// System-Exclusive buffer leaves, and what it takes over OSC.
bool TextFits(const std::string& text, std::string* error)
{
    if (text.size() <= AlertTextLimit)
        return true;
    *error = "TEXT is " + std::to_string(text.size()) + " bytes long; at most " +
             std::to_string(AlertTextLimit) + " fit in an alert";
    return false;
}

}  // namespace

std::optional<char> ParseAlertCommand(const std::string& word, std::string* error)
{
    static const struct
    {
        const char* word;
        char letter;
    } commands[] = {{"show", 'S'}, {"hide", 'H'}, {"toggle", 'T'}, {"flash", 'F'}};
    const std::string lower = Lower(word);
    for (const auto& command : commands)
        if (lower == command.word)
            return command.letter;
    *error = "unknown command \"" + word + "\" (use show, hide, toggle or flash)";
    return std::nullopt;
}

std::optional<char> ParseAlertColour(const std::string& word, std::string* error)
{
    static const struct
    {
        const char* word;
        char letter;
    } colours[] = {{"magenta", 'P'}, {"red", 'R'},  {"green", 'G'}, {"blue", 'B'},  {"yellow", 'Y'},
                   {"orange", 'O'},  {"grey", 'E'}, {"gray", 'E'},  {"white", 'W'}, {"black", 'K'}};
    const std::string lower = Lower(word);
    for (const auto& colour : colours)
        if (lower == colour.word || (lower.size() == 1 && std::toupper(static_cast<unsigned char>(
                                                              lower[0])) == colour.letter))
            return colour.letter;
    *error = "unknown colour \"" + word +
             "\" (use P R G B Y O E W K, or magenta red green blue yellow orange grey white black)";
    return std::nullopt;
}

std::optional<ColourChoice> ParseColourChoice(const std::string& word, std::string* error)
{
    ColourChoice choice;
    if (!word.empty() && word[0] == '#')
    {
        choice.fill = ParseRgbColour(word);
        if (!choice.fill)
        {
            *error = "colour \"" + word + "\" is not #RRGGBB (six hex digits)";
            return std::nullopt;
        }
        return choice;
    }
    const auto letter = ParseAlertColour(word, error);
    if (!letter)
        return std::nullopt;
    choice.letter = *letter;
    return choice;
}

std::optional<unsigned char> ParseAlertIdentity(const std::string& text, std::string* error)
{
    // Read digit by digit, stopping once past the limit, so leading zeros
    // pass ("007" is 7) and no length of digits can overflow.
    unsigned value = 0;
    size_t read = 0;
    while (read < text.size() && text[read] >= '0' && text[read] <= '9' &&
           value <= AlertIdentityLimit)
        value = value * 10 + unsigned(text[read++] - '0');
    if (!text.empty() && read == text.size() && value <= AlertIdentityLimit)
        return static_cast<unsigned char>(value);
    *error = "ID \"" + text + "\" is not a number from 0 to 127";
    return std::nullopt;
}

bool CheckAlertText(const std::string& text, std::string* error)
{
    if (!TextFits(text, error))
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80)
        {
            *error = "TEXT byte " + std::to_string(i + 1) + " is 0x" + Hex(byte) +
                     ", outside 7-bit ASCII";
            return false;
        }
    }
    return true;
}

namespace
{

// COMMAND ID COLOUR [TEXT], after the options.
std::optional<AlertWords> ReadCommandWords(const std::vector<std::string>& args, AlertRoad road,
                                           const AlertOptions& options, std::string* error)
{
    const char* help = " (see palisar-send --help)";
    if (args.size() < 2)
    {
        *error = std::string("an alert needs a command, an ID and a colour") + help;
        return std::nullopt;
    }
    if (args.size() > 4)
    {
        *error = std::string("too many arguments (quote TEXT if it has blanks)") + help;
        return std::nullopt;
    }
    AlertWords words;
    words.options = options;
    const auto command = ParseAlertCommand(args[0], error);
    if (!command)
        return std::nullopt;
    words.command = *command;
    if (args.size() == 2 && words.command != 'H')
    {
        *error = std::string("a ") + Lower(args[0]) + " needs a colour after its ID" + help;
        return std::nullopt;
    }
    const auto identity = ParseAlertIdentity(args[1], error);
    if (!identity)
        return std::nullopt;
    words.identity = *identity;
    words.colour = HideColour;
    if (args.size() > 2)
    {
        const auto colour = ParseColourChoice(args[2], error);
        if (!colour)
            return std::nullopt;
        if (colour->fill && road == AlertRoad::Midi)
        {
            *error = "COLOUR " + args[2] +
                     " goes with --osc only: an alert message over MIDI carries a colour letter";
            return std::nullopt;
        }
        words.colour = colour->letter;
        words.options.fill = colour->fill;
    }
    if (args.size() > 3)
        words.text = args[3];
    const bool textFits =
        road == AlertRoad::Midi ? CheckAlertText(words.text, error) : TextFits(words.text, error);
    if (!textFits)
        return std::nullopt;
    return words;
}

}  // namespace

std::optional<AlertWords> ReadAlertWords(const std::vector<std::string>& args, AlertRoad road,
                                         std::string* error)
{
    const char* help = " (see palisar-send --help)";
    AlertOptions options;
    size_t first = 0;
    for (; first < args.size() && args[first].rfind("--", 0) == 0; first += 2)
    {
        const std::string& name = args[first];
        const std::optional<AlertOption> option =
            name == "--blink"     ? std::optional(AlertOption::Blink)
            : name == "--seconds" ? std::optional(AlertOption::Seconds)
            : name == "--display" ? std::optional(AlertOption::Display)
                                  : std::nullopt;
        if (!option)
        {
            *error = "unknown option \"" + name + "\"" + help;
            return std::nullopt;
        }
        if (road == AlertRoad::Midi)
        {
            *error = name + " goes with --osc only: an alert message over MIDI has no place for it";
            return std::nullopt;
        }
        if (first + 1 == args.size())
        {
            *error = name + " needs a value" + help;
            return std::nullopt;
        }
        if (HasAlertOption(options, *option))
        {
            *error = name + " is given twice";
            return std::nullopt;
        }
        if (!ReadAlertOption(*option, args[first + 1], options, error))
            return std::nullopt;
    }
    return ReadCommandWords(std::vector<std::string>(args.begin() + long(first), args.end()), road,
                            options, error);
}

MidiBytes BuildAlertMessage(unsigned char identity, char command, char colour,
                            const std::string& text)
{
    MidiBytes bytes;
    bytes.reserve(text.size() + 8);
    for (unsigned char header : {0xF0, 0x7D, 0x50, 0x4C})
        bytes.push_back(header);
    bytes.push_back(identity);
    bytes.push_back(static_cast<unsigned char>(command));
    bytes.push_back(static_cast<unsigned char>(colour));
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}

PortChoice ChooseOutputPort(const std::vector<wxString>& outputNames, const wxString& wanted)
{
    PortChoice choice;
    const std::string asked = "\"" + Utf8(wanted) + "\"";
    if (!wanted.empty())
    {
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
            while (end < bytes->size() && (*bytes)[end] < 0x80)
                ++end;
            if (end == bytes->size() || (*bytes)[end] != 0xF7)
            {
                *error = "the SysEx that starts at " + where + " does not end with F7";
                return std::nullopt;
            }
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
    return std::chrono::microseconds(long(bytes) * WireMicrosecondsPerByte + MarginMicroseconds);
}

namespace
{

std::string MidiErrorText(wxMidiResult result)
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    wxString text = midi->GetErrorText(result);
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
            MidiBytes bytes = message.bytes;  // the layer takes a non-const pointer
            result = device.Write(bytes.data(), 0);
        }
        else
        {
            const auto data = [&](size_t i) -> unsigned char {
                return i < message.bytes.size() ? message.bytes[i] : 0;
            };
            wxMidiShortMessage shortMessage(message.bytes[0], data(1), data(2));
            result = device.Write(&shortMessage);
        }
        if (result != wxMIDI_OK)
        {
            *error = "cannot send: " + MidiErrorText(result);
            break;
        }
        written += message.bytes.size();
    }
    std::this_thread::sleep_for(OutputDrainTime(written));
    device.Close();
    return result;
}
