/*
 * Reads an alert given as words, options first and then COMMAND ID COLOUR [TEXT], and packs an
 * alert's parts into message bytes. ReadAlertWords takes the "--" options off the front and passes
 * the rest to ReadCommandWords, which checks the number of words and then each word in turn. The
 * first failure ends the reading with nothing returned and one reason in *error. The road decides
 * what is allowed: over MIDI, options, #RRGGBB fills and text bytes from 0x80 up are refused.
 * BuildAlertMessage checks nothing itself, so its caller must pass values that already fit.
 */
#include "alert/AlertWords.h"

#include <cctype>
#include <cstdio>

namespace
{

std::string Lower(const std::string& word)
{
    std::string lower = word;
    // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
    // byte from 0x80 up would be where char is signed.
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
    // Only the whole word matches, in any case: "Show" is accepted, the bare letter "s" is not.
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
    // A single character is compared with the letters, not with the first letter of the names: "b"
    // is blue and "k" black, "g" is green and "e" grey.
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
    // A word that starts with # is never tried as a letter or a name, so "#RED" gets the reason
    // about hex digits. On success only the fill is set here; the letter stays as ColourChoice
    // starts out.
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
    {
        // Here a colour of its own is a choice too, and the list says so.
        *error = "unknown colour \"" + word +
                 "\" (use P R G B Y O E W K, magenta red green blue yellow orange grey white "
                 "black, or #RRGGBB)";
        return std::nullopt;
    }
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
    // Each test catches a different failure. "12a" stops with `read` at 2 of 3; "128" is read to
    // its end and only the limit refuses it; "1280" stops after 128; an empty text would otherwise
    // count as 0.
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
        // In a MIDI stream a byte with the top bit set is a status byte, so it cannot be data
        // inside a System-Exclusive message. The reason counts bytes from 1.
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
    if (args.empty())
    {
        *error =
            std::string("an alert needs a command, an ID and, but for a hide, a colour") + help;
        return std::nullopt;
    }
    // With one word there, the command is parsed just to word the reason: a hide is told it lacks
    // an ID, the others an ID and a colour. An unknown command keeps ParseAlertCommand's own
    // reason.
    if (args.size() < 2)
    {
        const auto command = ParseAlertCommand(args[0], error);
        if (!command)
            return std::nullopt;
        *error = std::string("a ") + Lower(args[0]) +
                 (*command == 'H' ? " needs an ID" : " needs an ID and a colour") + help;
        return std::nullopt;
    }
    // Four words are the most there can be, so a TEXT of several words that was not quoted ends up
    // here.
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
    // This has to wait until the command is known, because only a hide may stop after its ID.
    if (args.size() == 2 && words.command != 'H')
    {
        *error = std::string("a ") + Lower(args[0]) + " needs a colour after its ID" + help;
        return std::nullopt;
    }
    const auto identity = ParseAlertIdentity(args[1], error);
    if (!identity)
        return std::nullopt;
    words.identity = *identity;
    // Stays in force only for a hide of two words; a hide that does name a colour has it checked
    // and used like the others.
    words.colour = HideColour;
    if (args.size() > 2)
    {
        // An alert message carries only the nine letters: a list of
        // colours that offered #RRGGBB there would mislead.
        std::optional<ColourChoice> colour;
        // Over MIDI a word with # still goes to ParseColourChoice, so a malformed one is reported
        // as bad #RRGGBB and a well-formed one is refused below with the reason that it needs
        // --osc.
        if (road == AlertRoad::Midi && (args[2].empty() || args[2][0] != '#'))
        {
            if (const auto letter = ParseAlertColour(args[2], error))
                colour = ColourChoice{*letter, std::nullopt};
        }
        else
        {
            colour = ParseColourChoice(args[2], error);
        }
        if (!colour)
            return std::nullopt;
        if (colour->fill && road == AlertRoad::Midi)
        {
            *error = "COLOUR " + args[2] +
                     " goes with --osc only: an alert message over MIDI carries a colour letter";
            return std::nullopt;
        }
        words.colour = colour->letter;
        // The fill comes from the COLOUR word, so it joins the options only here, after those read
        // from the front were copied in.
        words.options.fill = colour->fill;
    }
    if (args.size() > 3)
        words.text = args[3];
    // Both roads share the length limit, counted in bytes and not characters; only MIDI also
    // demands 7-bit text.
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
    // Options come in pairs of name and value, and the first word in a name's place without "--"
    // ends them. For "--blink 3 show 5 R", `first` goes from 0 to 2 and "show 5 R" is left. An
    // option after the command is not recognised as one.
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
        // Keeps the read of args[first + 1] inside the list. It also means `first` can reach the
        // end but never pass it, which the iterator range after the loop depends on.
        if (first + 1 == args.size())
        {
            *error = name + " needs a value" + help;
            return std::nullopt;
        }
        // A repeat is refused instead of letting the later value win.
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
    // The 8 are four signature bytes, identity, command, colour and the closing F7; a text of 492
    // bytes thus makes a message of 500.
    bytes.reserve(text.size() + 8);
    for (unsigned char header : {0xF0, 0x7D, 0x50, 0x4C})
        bytes.push_back(header);
    // The order must match the offsets ParseAlert reads: identity at 4, command at 5, colour at 6,
    // text from 7. Identity 5, S, R and "Hi" give F0 7D 50 4C 05 53 52 48 69 F7.
    bytes.push_back(identity);
    bytes.push_back(static_cast<unsigned char>(command));
    bytes.push_back(static_cast<unsigned char>(colour));
    for (char c : text)
        bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}
