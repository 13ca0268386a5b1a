/*
 * Turns one complete show control message into an MscMessage and translates commands to and from
 * the words used for them. Parsing goes from the outside in: first the frame and the data-byte
 * rule, then the command code, then the length and layout of that command's data, and last the
 * cue. A check that fails ends the parse with nothing, so a caller gets no half-read message. The
 * parser and both translations search the one Commands table.
 */
#include "alert/MscMessage.h"

#include <cctype>

namespace
{

constexpr unsigned char SysExStart = 0xF0;
constexpr unsigned char SysExEnd = 0xF7;
constexpr unsigned char RealTime = 0x7F;
constexpr unsigned char ShowControl = 0x02;
// F0 7F device 02 format command: what comes before the data.
constexpr unsigned HeaderLength = 6;
constexpr unsigned TimeLength = 5;
// SET: a control number and a value, two bytes each.
constexpr unsigned SetLength = 4;

// A command missing from this table is refused by the parser and has no word. One that takes a cue
// must be in CarriesCue as well.
const struct
{
    MscCommand command;
    const char* name;
} Commands[] = {
    {MscCommand::Go, "go"},           {MscCommand::Stop, "stop"},
    {MscCommand::Resume, "resume"},   {MscCommand::TimedGo, "timed_go"},
    {MscCommand::Load, "load"},       {MscCommand::Set, "set"},
    {MscCommand::Fire, "fire"},       {MscCommand::AllOff, "all_off"},
    {MscCommand::Restore, "restore"}, {MscCommand::Reset, "reset"},
    {MscCommand::GoOff, "go_off"},
};

bool CarriesCue(MscCommand command)
{
    switch (command)
    {
        case MscCommand::Go:
        case MscCommand::Stop:
        case MscCommand::Resume:
        case MscCommand::TimedGo:
        case MscCommand::Load:
        case MscCommand::GoOff: return true;
        default: return false;
    }
}

}  // namespace

std::optional<MscMessage> ParseMscMessage(const unsigned char* bytes, unsigned length)
{
    // The length test comes before any indexing: seven bytes are six of header plus F7, so
    // bytes[5] can be read below.
    if (!bytes || length < HeaderLength + 1 || bytes[0] != SysExStart || bytes[1] != RealTime ||
        bytes[3] != ShowControl || bytes[length - 1] != SysExEnd)
        return std::nullopt;
    // Everything between F0 and F7 is data bytes; anything else means the
    // message was not put together as one.
    for (unsigned i = 1; i + 1 < length; ++i)
        if (bytes[i] >= 0x80)
            return std::nullopt;

    const unsigned char code = bytes[5];
    bool known = false;
    MscMessage message;
    for (const auto& c : Commands)
        if (static_cast<unsigned char>(c.command) == code)
        {
            message.command = c.command;
            known = true;
        }
    if (!known)
        return std::nullopt;
    message.device = bytes[2];

    const unsigned char* data = bytes + HeaderLength;
    // F0 7F 05 02 01 01 31 32 F7 is nine bytes, so size is 9 - 6 - 1 = 2 and the cue reads "12".
    unsigned size = length - HeaderLength - 1;
    switch (message.command)
    {
        case MscCommand::Fire:
            if (size != 1)
                return std::nullopt;
            message.cue = std::to_string(data[0]);
            return message;
        case MscCommand::Set:
            if (size < SetLength)
                return std::nullopt;
            return message;
        case MscCommand::TimedGo:
            if (size < TimeLength)
                return std::nullopt;
            data += TimeLength;
            size -= TimeLength;
            break;
        default: break;
    }
    if (!CarriesCue(message.command))
        return message;

    // The cue number runs to the 00 before the cue list, or to the end.
    unsigned end = 0;
    // With no data, or 00 as the first byte, end stays 0 and the message is still good, with an
    // empty cue.
    while (end < size && data[end] != 0x00)
        ++end;
    for (unsigned i = 0; i < end; ++i)
        if ((data[i] < '0' || data[i] > '9') && data[i] != '.')
            return std::nullopt;
    message.cue.assign(reinterpret_cast<const char*>(data), end);
    return message;
}

const char* MscCommandName(MscCommand command)
{
    for (const auto& c : Commands)
        if (c.command == command)
            return c.name;
    return "";
}

std::optional<MscCommand> ParseMscCommand(const std::string& word)
{
    std::string lower;
    // tolower is undefined for a negative char, hence the cast.
    for (char c : word)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& c : Commands)
        if (lower == c.name)
            return c.command;
    return std::nullopt;
}
