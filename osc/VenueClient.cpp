/*
 * Turns command-line arguments into OscSendOptions plus the words left over for the alert, then
 * reads and words what stations send back. ReadOscOptions hands each value to a checker that fills
 * *error when it refuses. ReadReplies waits on the socket, decodes each datagram with
 * ReadVenueReply and passes it to the caller's `take`. Names should go through StationKey before
 * AnsweredLine or StateLine, which print the station as given, while StateLine cleans colour and
 * text itself.
 */
#include "osc/VenueClient.h"

#include "osc/Stations.h"

#include <poll.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{

bool ReadCount(const std::string& option, const std::string& text, int most, int* value,
               std::string* error)
{
    int number = 0;
    // Four digits are enough for the largest limit passed here, 1000. Leading zeros count towards
    // them: "0255" reads as 255, "00255" is refused.
    bool ok = !text.empty() && text.size() <= 4;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            ok = false;
        else
            number = number * 10 + (c - '0');
    }
    // Only --ttl may be 0. For --expect and --wait-ack 0 is the default that means not asked for,
    // so it can't be given as a value.
    if (!ok || number > most || (option != "--ttl" && number < 1))
    {
        *error = option + " takes a number from " + (option == "--ttl" ? "0" : "1") + " to " +
                 std::to_string(most) + ", not \"" + text.substr(0, 20) + "\"";
        return false;
    }
    *value = number;
    return true;
}

bool ReadSeconds(const std::string& text, double* seconds, std::string* error)
{
    char* end = nullptr;
    errno = 0;
    const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    // The empty check comes first because `end` is still null then. The character check refuses
    // what strtod would take but the message doesn't offer: signs, exponents, hex, leading spaces.
    // "1e3" fails on the 'e', "1.2.3" on the rest strtod leaves at `end`.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0 ||
        value > 86400 || text.find_first_not_of("0123456789.") != std::string::npos)
    {
        *error = "--timeout takes seconds above 0, at most 86400 (2, 0.5), not \"" +
                 text.substr(0, 20) + "\"";
        return false;
    }
    *seconds = value;
    return true;
}

// The length of the UTF-8 sequence at `at`, 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned least = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, least = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, least = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, least = 0x10000;
    else
        return 0;
    if (at + length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3 A9
    // gives 3, then 3 << 6 | 0x29 = 0xE9.
    unsigned code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
    {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the end of Unicode, which the lead byte
    // alone lets through: E0 80 80 decodes to 0, below 0x800, and F4 90 80 80 to 0x110000.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

bool IsOscOption(const std::string& arg)
{
    // Each option ReadOscOptions handles must be listed here, or it is passed on with the alert
    // words.
    for (const char* option :
         {"--osc", "--ttl", "--station", "--expect", "--wait-ack", "--query", "--timeout"})
        if (arg == option)
            return true;
    return false;
}

std::optional<OscSendOptions> ReadOscOptions(const std::vector<std::string>& args,
                                             std::vector<std::string>* words, std::string* error)
{
    OscSendOptions options;
    words->clear();
    size_t i = 0;
    for (; i < args.size() && args[i].compare(0, 2, "--") == 0; ++i)
    {
        const std::string& option = args[i];
        if (option == "--query")
        {
            options.query = true;
            continue;
        }
        if (!IsOscOption(option))
        {
            // The alert's own options (--blink N, --seconds S, --display
            // D) go with the alert words, each with its value, where the
            // alert words' reader checks them and refuses what it does not
            // know.
            words->push_back(option);
            if (i + 1 < args.size())
                words->push_back(args[++i]);
            continue;
        }
        if (i + 1 >= args.size())
        {
            *error = option + " needs a value";
            return std::nullopt;
        }
        // The next argument is the value even when it starts with "--".
        const std::string& value = args[++i];
        bool ok = true;
        if (option == "--osc")
            options.target = value;
        else if (option == "--ttl")
            ok = ReadCount(option, value, 255, &options.ttl, error);
        else if (option == "--expect")
            ok = ReadCount(option, value, 1000, &options.expect, error);
        else if (option == "--wait-ack")
            ok = ReadCount(option, value, 1000, &options.waitAck, error);
        else if (option == "--station")
            ok = CheckStationPattern(value, error);
        else if (option == "--timeout")
        {
            double seconds = 0;
            ok = ReadSeconds(value, &seconds, error);
            options.timeout = seconds;
        }
        if (option == "--station")
            options.station = value;
        if (!ok)
            return std::nullopt;
    }
    words->insert(words->end(), args.begin() + static_cast<long>(i), args.end());
    if (options.target.empty())
    {
        *error = "--osc HOST:PORT says where to send";
        return std::nullopt;
    }
    // A nonzero count shows that the option was given, as ReadCount lets no 0 through for these
    // two.
    if (options.query && (options.expect || options.waitAck || !words->empty()))
    {
        *error = "--query sends no alert: it takes no --expect, --wait-ack or alert words";
        return std::nullopt;
    }
    return options;
}

std::string PrintableText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = Utf8Length(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        // C2 80 to C2 9F encode the C1 controls; C2 A0 is the first character past them. Testing
        // the length first keeps `at + 1` inside the text.
        const bool c1 =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (length == 0 || lead < 0x20 || lead == 0x7F || c1)
        {
            out += '?';
            // A bad byte is skipped alone, so reading picks up again at the next byte, while a C1
            // control goes whole and leaves a single '?'.
            at += length == 0 ? 1 : length;
            continue;
        }
        out.append(text, at, length);
        at += length;
    }
    return out;
}

std::string StationKey(const VenueReply& reply, const OscPeer& from)
{
    return reply.station.empty() ? OscPeerText(from, true) : PrintableText(reply.station);
}

// For identity 7 this gives, say, "2 stations answered ID 7: Hall, Bar (showing alert 9)". A
// station with a hidden screen gets no note, whatever its identity.
std::string AnsweredLine(const std::vector<StationAnswer>& answers, int identity)
{
    std::string line = std::to_string(answers.size()) +
                       (answers.size() == 1 ? " station" : " stations") + " answered ID " +
                       std::to_string(identity);
    for (size_t i = 0; i < answers.size(); ++i)
    {
        const ScreenState& state = answers[i].state;
        line += (i == 0 ? ": " : ", ") + answers[i].station;
        if (state.shown && state.identity != identity)
            line += " (showing alert " + std::to_string(state.identity) + ")";
    }
    return line;
}

std::string StateLine(const std::string& station, const ScreenState& state)
{
    // PrintableText turns tabs and line breaks into '?', so colour and text can't add a field or a
    // line.
    return station + "\t" + (state.shown ? "shown" : "hidden") + "\t" +
           std::to_string(state.identity) + "\t" + PrintableText(state.colour) + "\t" +
           PrintableText(state.text);
}

bool ReadReplies(int fd, std::chrono::steady_clock::time_point until, const ReplyTaker& take,
                 std::chrono::milliseconds tickEvery, const std::function<void()>& tick)
{
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned char> buffer(65536);
    auto nextTick = Clock::now() + tickEvery;
    for (;;)
    {
        const auto now = Clock::now();
        // The deadline is tested before the tick, so nothing is resent once time is up, and
        // incoming datagrams don't extend it.
        if (now >= until)
            return false;
        if (tick && now >= nextTick)
        {
            tick();
            // Counted from now, not from the missed due time, so a late tick isn't followed by a
            // burst to catch up.
            nextTick = now + tickEvery;
        }
        auto wake = until;
        if (tick && nextTick < wake)
            wake = nextTick;
        // Rounded up: 0.4 ms left would otherwise become a wait of 0, and the loop would spin
        // until the time came.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
        pollfd fds = {fd, POLLIN, 0};
        const int ready = poll(&fds, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        OscPeer from;
        from.length = sizeof from.address;
        // MSG_DONTWAIT because a socket poll called readable may still have nothing to give, and a
        // blocking read could then outlast the deadline.
        const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from.address), &from.length);
        if (got <= 0)
            continue;
        if (const auto reply = ReadVenueReply(buffer.data(), static_cast<size_t>(got)))
            if (take(*reply, from))
                return true;
    }
}
