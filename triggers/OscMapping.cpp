/*
 * Turns one OSC message, a path with typed arguments, into an alert, or into nothing with a
 * sentence in *why and a category in *refusal. The path picks a command letter, the letter fixes
 * how many arguments may come, and these are then checked in order: ID, colour, text. The first
 * check that fails ends the mapping, so a message wrong in several ways is refused for the
 * earliest. OscPathFor uses the same table the other way, from letter to path.
 */
#include "OscMapping.h"

#include "AlertSender.h"

#include <cmath>
#include <cstdio>

namespace
{

struct Method
{
    const char* path;
    char command;
};

// Searched in both directions, so neither a path nor a letter may appear twice: MapOscMessage
// would take the last match, OscPathFor the first.
const Method Methods[] = {{"/palisar/show", 'S'},
                          {"/palisar/hide", 'H'},
                          {"/palisar/toggle", 'T'},
                          {"/palisar/flash", 'F'}};

// The tag comes from outside and ends up in a message, so only 0x21 to 0x7E are quoted; control
// bytes and anything outside ASCII are merely called unknown.
std::string TypeName(char type)
{
    return type >= 0x21 && type < 0x7F ? std::string("'") + type + "'" : "an unknown type";
}

std::optional<unsigned> ReadIdentity(const OscArgument& arg, std::string* why, OscRefusal* refusal)
{
    // Integers and floats meet in one double, so one range check serves both. A 64-bit integer too
    // large to be held exactly is still far out of range after rounding.
    double value = 0;
    switch (arg.type)
    {
        case 'i':
        case 'h': value = static_cast<double>(arg.integer); break;
        case 'f':
        case 'd':
            // Infinity equals its own floor, so it needs the isfinite test. 5.0 goes on as 5,
            // while 5.5 is refused.
            if (!std::isfinite(arg.real) || std::floor(arg.real) != arg.real)
            {
                *why = "ID " + std::to_string(arg.real) + " is not a whole number";
                *refusal = OscRefusal::BadIdentity;
                return std::nullopt;
            }
            value = arg.real;
            break;
        default:
            *why = "ID is " + TypeName(arg.type) + ", not a number";
            *refusal = OscRefusal::WrongType;
            return std::nullopt;
    }
    if (value < 0 || value > AlertIdentityLimit)
    {
        // Printed from the double: a float ID can lie far outside what any
        // integer type holds.
        char number[400];
        // The largest double has 309 digits before the point, so 400 characters hold any value
        // with its sign.
        std::snprintf(number, sizeof number, "%.0f", value);
        *why = std::string("ID ") + number + " is not from 0 to 127";
        *refusal = OscRefusal::BadIdentity;
        return std::nullopt;
    }
    // Whole and in range by now, so the cast loses nothing; -0.0 passes the checks and becomes 0.
    return static_cast<unsigned>(value);
}

bool IsString(const OscArgument& arg)
{
    return arg.type == 's' || arg.type == 'S';
}

wxString DecodeText(const std::string& bytes)
{
    // FromUTF8 gives an empty string for bytes it cannot decode, so text that really is empty must
    // leave before that result is read as a failure.
    if (bytes.empty())
        return wxString();
    const wxString utf8 = wxString::FromUTF8(bytes.data(), bytes.size());
    if (!utf8.empty())
        return utf8;
    // Not UTF-8: one character per byte, as in an alert message.
    wxString latin1;
    // The unsigned type keeps 0x80 to 0xFF as they are: a lone byte 0xE9 becomes U+00E9.
    for (unsigned char byte : bytes)
        latin1 += wxUniChar(static_cast<unsigned>(byte));
    return latin1;
}

}  // namespace

const char* OscRefusalText(OscRefusal refusal)
{
    switch (refusal)
    {
        case OscRefusal::UnknownPath: return "unknown path";
        case OscRefusal::ArgumentCount: return "wrong number of arguments";
        case OscRefusal::WrongType: return "wrong types";
        case OscRefusal::BadIdentity: return "bad ID";
        case OscRefusal::UnknownColour: return "unknown colour";
        case OscRefusal::TextTooLong: return "text over the limit";
    }
    return "refused";
}

std::optional<Alert> MapOscMessage(const std::string& path, const std::vector<OscArgument>& args,
                                   std::string* why, OscRefusal* refusal)
{
    // Callers may pass no refusal; a local one lets everything below write to it untested. There
    // is no such help for `why`, which must point to a string.
    OscRefusal unused = OscRefusal::UnknownPath;
    if (!refusal)
        refusal = &unused;
    const Method* method = nullptr;
    for (const Method& m : Methods)
        if (path == m.path)
            method = &m;
    if (!method)
    {
        *why = "unknown path " + path;
        *refusal = OscRefusal::UnknownPath;
        return std::nullopt;
    }

    const bool hide = method->command == 'H';
    // This count is what makes the indexing below valid: args[0] is there for every command, and
    // args[1] is read only after a hide has returned.
    const size_t least = hide ? 1 : 2;
    const size_t most = hide ? 1 : 3;
    if (args.size() < least || args.size() > most)
    {
        *why = path + (hide ? " takes an ID" : " takes an ID, a colour and an optional text");
        *refusal = OscRefusal::ArgumentCount;
        return std::nullopt;
    }

    Alert alert;
    alert.command = wxString(method->command);
    const auto identity = ReadIdentity(args[0], why, refusal);
    if (!identity)
        return std::nullopt;
    alert.identity = *identity;
    // A hide never shows anything, so its colour is never looked at; it
    // still needs one the frame's colour map holds.
    alert.colour = AlertFallbackColour;
    if (hide)
        return alert;

    if (!IsString(args[1]))
    {
        *why = "colour is " + TypeName(args[1].type) + ", not a string";
        *refusal = OscRefusal::WrongType;
        return std::nullopt;
    }
    const auto colour = ParseAlertColour(args[1].text, why);
    if (!colour)
    {
        *refusal = OscRefusal::UnknownColour;
        return std::nullopt;
    }
    alert.colour = wxString(*colour);

    if (args.size() == 3)
    {
        if (!IsString(args[2]))
        {
            *why = "text is " + TypeName(args[2].type) + ", not a string";
            *refusal = OscRefusal::WrongType;
            return std::nullopt;
        }
        // Counted in bytes as received, before decoding, so a two-byte UTF-8 character counts
        // twice.
        if (args[2].text.size() > AlertTextLimit)
        {
            *why = "text is " + std::to_string(args[2].text.size()) + " bytes long; at most " +
                   std::to_string(AlertTextLimit) + " fit in an alert";
            *refusal = OscRefusal::TextTooLong;
            return std::nullopt;
        }
        alert.text = DecodeText(args[2].text);
    }
    return alert;
}

// Gives an empty string for a letter that has no path.
std::string OscPathFor(char command)
{
    for (const Method& m : Methods)
        if (m.command == command)
            return m.path;
    return std::string();
}
