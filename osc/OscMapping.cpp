/*
 * Turns an OSC message, given as a path and typed arguments, into an Alert, or refuses it with a
 * sentence saying why and a refusal kind. MapOscMessage finds the path in a table, checks the
 * argument count, then reads the identity, the colour, an optional text and finally name and value
 * pairs. The first failure ends the work and the half-built alert is dropped. The helpers keep no
 * state between calls; they report through the two output pointers handed down to them.
 */
#include "osc/OscMapping.h"

#include "alert/AlertWords.h"
#include "voice/ReportLimiter.h"

#include <cmath>
#include <cstdio>

namespace
{

struct Method
{
    const char* path;
    char command;
};

// Read in both directions: MapOscMessage goes from path to command and OscPathFor from command to
// path. Paths and letters must therefore both stay unique, since one search keeps the last match
// and the other the first.
const Method Methods[] = {{"/palisar/show", 'S'},
                          {"/palisar/hide", 'H'},
                          {"/palisar/toggle", 'T'},
                          {"/palisar/flash", 'F'}};

// Quotes a type tag only from '!' to '~'. Spaces, control bytes and bytes past ASCII get the
// general wording, so the message stays printable.
std::string TypeName(char type)
{
    return type >= 0x21 && type < 0x7F ? std::string("'") + type + "'" : "an unknown type";
}

// Takes a float as well as an integer as long as it is whole: 5.0 gives 5, 5.5 is refused. Both
// output pointers are written without a null test.
std::optional<unsigned> ReadIdentity(const OscArgument& arg, std::string* why, OscRefusal* refusal)
{
    double value = 0;
    switch (arg.type)
    {
        case 'i':
        // A 64-bit integer may be rounded here once it passes 2^53, which is far outside the
        // accepted range, so only the number printed in the refusal can differ.
        case 'h': value = static_cast<double>(arg.integer); break;
        case 'f':
        case 'd':
            // Infinity equals its own floor, so the comparison alone would let it through.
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
        // The largest double has 309 digits before the point, so the buffer has room for it with a
        // sign and the terminator.
        std::snprintf(number, sizeof number, "%.0f", value);
        *why = std::string("ID ") + number + " is not from 0 to 127";
        *refusal = OscRefusal::BadIdentity;
        return std::nullopt;
    }
    // The range test has to come first, because converting a double that does not fit the integer
    // type is undefined.
    return static_cast<unsigned>(value);
}

bool IsString(const OscArgument& arg)
{
    return arg.type == 's' || arg.type == 'S';
}

// The continuation bytes a lead byte may take at the first place after it;
// every later one is 80..BF. Narrower ranges keep out overlong forms,
// surrogates and code points past U+10FFFF.
struct LeadByte
{
    unsigned char low, high;  // the lead bytes of this row
    int continuations;
    unsigned char firstLow, firstHigh;
};
const LeadByte LeadBytes[] = {
    {0xC2, 0xDF, 1, 0x80, 0xBF}, {0xE0, 0xE0, 2, 0xA0, 0xBF}, {0xE1, 0xEC, 2, 0x80, 0xBF},
    {0xED, 0xED, 2, 0x80, 0x9F}, {0xEE, 0xEF, 2, 0x80, 0xBF}, {0xF0, 0xF0, 3, 0x90, 0xBF},
    {0xF1, 0xF3, 3, 0x80, 0xBF}, {0xF4, 0xF4, 3, 0x80, 0x8F},
};

// UTF-8 to text. Whatever is not UTF-8 (a stray byte, a sequence cut short,
// an overlong form, a surrogate) becomes one U+FFFD for each maximal piece
// that could have begun a character, and the text goes on after it, as
// browsers and the Unicode standard's recommendation have it: one bad byte
// never costs the rest of the text.
wxString DecodeText(const std::string& bytes)
{
    const wxUniChar replacement(0xFFFD);
    wxString text;
    // Each pass of the loop uses at least one byte and adds one character, so the byte count is an
    // upper bound.
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
        {
            text += wxUniChar(static_cast<unsigned>(lead));
            ++i;
            continue;
        }
        // The rows do not overlap, so at most one matches. 80..C1 and F5..FF match none and are
        // replaced one byte at a time.
        const LeadByte* row = nullptr;
        for (const LeadByte& candidate : LeadBytes)
            if (lead >= candidate.low && lead <= candidate.high)
                row = &candidate;
        ++i;
        if (!row)
        {
            text += replacement;
            continue;
        }
        // The shift leaves the payload bits of the lead byte: masks 1F, 0F and 07 for one, two and
        // three continuations. E2 82 AC starts with 2, becomes 82 and then 20AC, the euro sign.
        unsigned code = lead & (0x3F >> row->continuations);
        int taken = 0;
        // On a bad byte, i stays on that byte: E2 82 41 gives one U+FFFD and then "A".
        for (; taken < row->continuations && i < bytes.size(); ++taken, ++i)
        {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            const unsigned char low = taken == 0 ? row->firstLow : 0x80;
            const unsigned char high = taken == 0 ? row->firstHigh : 0xBF;
            if (byte < low || byte > high)
                break;
            code = code << 6 | (byte & 0x3F);
        }
        // A byte that does not continue the sequence is read again as the
        // start of the next one.
        text += taken == row->continuations ? wxUniChar(code) : replacement;
    }
    return text;
}

bool IsInteger(const OscArgument& arg)
{
    return arg.type == 'i' || arg.type == 'h';
}

bool IsReal(const OscArgument& arg)
{
    return arg.type == 'f' || arg.type == 'd';
}

// One named option, its value checked and put into `options`.
bool ReadOption(const OscArgument& key, const OscArgument& value, AlertOptions& options,
                std::string* why, OscRefusal* refusal)
{
    if (!IsString(key))
    {
        *why = "option name is " + TypeName(key.type) + ", not a string";
        *refusal = OscRefusal::WrongType;
        return false;
    }
    const std::string& name = key.text;
    // Names match exactly, including case.
    const std::optional<AlertOption> option =
        name == "blink"     ? std::optional(AlertOption::Blink)
        : name == "seconds" ? std::optional(AlertOption::Seconds)
        : name == "display" ? std::optional(AlertOption::Display)
                            : std::nullopt;
    if (!option)
    {
        *why = "unknown option \"" + OneLogLine(name) + "\" (blink, seconds or display)";
        *refusal = OscRefusal::UnknownOption;
        return false;
    }
    // The options filled by earlier pairs reveal a repeat, so pairs must be read into the same
    // object. The name is one of the three known words by now and needs no cleaning for the log.
    if (HasAlertOption(options, *option))
    {
        *why = "option \"" + name + "\" is given twice";
        *refusal = OscRefusal::BadOption;
        return false;
    }
    const bool rightType = *option == AlertOption::Blink     ? IsInteger(value)
                           : *option == AlertOption::Seconds ? IsInteger(value) || IsReal(value)
                                                             : IsInteger(value) || IsString(value);
    if (!rightType)
    {
        *why = "\"" + name + "\" is " + TypeName(value.type) + ", not " +
               (*option == AlertOption::Blink     ? "an integer"
                : *option == AlertOption::Seconds ? "a number"
                                                  : "an integer or \"all\"");
        *refusal = OscRefusal::WrongType;
        return false;
    }
    *refusal = OscRefusal::BadOption;
    // Failures from here on concern the value, so the kind is already set. It stays set on success
    // too: refusal means something only when the result is a failure.
    if (*option == AlertOption::Blink)
    {
        // Tested at full width, before the cast to int could cut a large value down into the
        // range.
        if (value.integer < 0 || value.integer > MostBlinks)
        {
            *why = "blink " + std::to_string(value.integer) + " is not from 0 to " +
                   std::to_string(MostBlinks);
            return false;
        }
        options.blinks = static_cast<int>(value.integer);
        return true;
    }
    if (*option == AlertOption::Seconds)
    {
        const double seconds = IsReal(value) ? value.real : static_cast<double>(value.integer);
        const auto milliseconds = AlertMillisecondsFromSeconds(seconds, why);
        if (!milliseconds)
            return false;
        options.milliseconds = milliseconds;
        return true;
    }
    // An integer is turned into text so that 2 and "2" go through the same parser.
    const std::string word = IsString(value) ? value.text : std::to_string(value.integer);
    if (ReadAlertOption(AlertOption::Display, word, options, why))
        return true;
    *why = OneLogLine(*why);
    return false;
}

}  // namespace

// There is no default label, so a compiler can warn about an enumerator left out; the last return
// covers values outside the enumeration.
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
        case OscRefusal::UnknownOption: return "unknown option";
        case OscRefusal::BadOption: return "bad option";
    }
    return "refused";
}

// The caller may pass null for refusal, but why must point to a string.
std::optional<Alert> MapOscMessage(const std::string& path, const std::vector<OscArgument>& args,
                                   std::string* why, OscRefusal* refusal)
{
    // Gives the helpers somewhere to write when the caller does not want the kind.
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
    const size_t least = hide ? 1 : 2;
    // That is 9: ID, colour, text and three pairs. A new option needs this raised.
    const size_t most = hide ? 1 : 3 + 2 * 3;  // with each option once
    // Everything below indexes args[0], and args[1] unless hiding, relying on this test.
    if (args.size() < least || args.size() > most)
    {
        *why = path + (hide ? " takes an ID"
                            : " takes an ID, a colour, an optional text and each option once");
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
    const auto colour = ParseColourChoice(args[1].text, why);
    if (!colour)
    {
        *refusal = OscRefusal::UnknownColour;
        return std::nullopt;
    }
    alert.colour = wxString(colour->letter);
    alert.options.fill = colour->fill;

    // An odd number of arguments after the colour starts with the text.
    const bool hasText = (args.size() - 2) % 2 == 1;
    // Two arguments mean no text, three a text, four one option, five a text and one option. A
    // lone "blink" after the colour is therefore shown as text, while "blink", 5 is an option.
    if (hasText)
    {
        if (!IsString(args[2]))
        {
            *why = "text is " + TypeName(args[2].type) + ", not a string";
            *refusal = OscRefusal::WrongType;
            return std::nullopt;
        }
        // The limit counts bytes as received, before decoding, so a text with accents reaches it
        // with fewer characters.
        if (args[2].text.size() > AlertTextLimit)
        {
            *why = "text is " + std::to_string(args[2].text.size()) + " bytes long; at most " +
                   std::to_string(AlertTextLimit) + " fit in an alert";
            *refusal = OscRefusal::TextTooLong;
            return std::nullopt;
        }
        alert.text = DecodeText(args[2].text);
    }
    // The parity worked out above leaves an even number of arguments here, so args[i + 1] exists
    // for every key.
    for (size_t i = hasText ? 3 : 2; i < args.size(); i += 2)
        if (!ReadOption(args[i], args[i + 1], alert.options, why, refusal))
            return std::nullopt;
    return alert;
}

// The reverse lookup; a letter not in the table gives an empty string.
std::string OscPathFor(char command)
{
    for (const Method& m : Methods)
        if (m.command == command)
            return m.path;
    return std::string();
}
