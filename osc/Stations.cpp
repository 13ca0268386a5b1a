/*
 * Holds the rules for station names and patterns, the table of OSC addresses a station answers to,
 * and the bytes of its MIDI acknowledgement. One character test underlies the name check, the
 * pattern check and the filter on the name in the acknowledgement. The functions share no changing
 * state and can be called in any order.
 */
#include "osc/Stations.h"

#include "alert/AlertMessage.h"
#include "osc/OscMapping.h"

namespace
{

// Each character accepted lies below 0x80, which is what lets a name travel as SysEx data bytes.
bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

bool CheckStationName(const std::string& name, std::string* why)
{
    if (name.empty() || name.size() > StationNameLimit)
    {
        *why = "a station name has 1 to " + std::to_string(StationNameLimit) + " characters";
        return false;
    }
    for (char c : name)
        if (!IsNameCharacter(c))
        {
            *why = "a station name holds only A-Z, a-z, 0-9, _ and -";
            return false;
        }
    return true;
}

bool CheckStationPattern(const std::string& pattern, std::string* why)
{
    constexpr std::size_t Longest = 64;
    if (pattern.empty() || pattern.size() > Longest)
    {
        *why =
            "--station takes a name or pattern of 1 to " + std::to_string(Longest) + " characters";
        return false;
    }
    for (char c : pattern)
        if (!IsNameCharacter(c) && std::string("*?[]{},!").find(c) == std::string::npos)
        {
            *why = "--station takes A-Z, a-z, 0-9, _ and -, and the pattern characters * ? [ ] "
                   "{ } , !";
            return false;
        }
    return true;
}

std::vector<OscMethod> StationMethods(const std::string& station, bool query)
{
    std::vector<OscMethod> methods = DefaultOscMethods();
    if (query)
        methods.push_back({"/palisar/query", OscQueryCommand});
    if (station.empty())
        return methods;
    // Counted before the loop, which appends to the vector it reads and would otherwise never end.
    // With station FOH, /palisar/show adds /palisar/FOH/show. Each path must begin with the root,
    // since its length is cut off unseen.
    const size_t plain = methods.size();
    const std::string root = "/palisar/";
    for (size_t i = 0; i < plain; ++i)
        methods.push_back(
            {root + station + "/" + methods[i].path.substr(root.size()), methods[i].command});
    return methods;
}

std::string ColourWord(const std::string& colour)
{
    static const struct
    {
        char letter;
        const char* word;
    } words[] = {{'P', "magenta"}, {'R', "red"},  {'G', "green"}, {'B', "blue"}, {'Y', "yellow"},
                 {'O', "orange"},  {'E', "grey"}, {'W', "white"}, {'K', "black"}};
    // Only a single character is looked up, and case counts: "R" gives "red", while "r" and "red"
    // come back unchanged.
    if (colour.size() == 1)
        for (const auto& w : words)
            if (w.letter == colour[0])
                return w.word;
    return colour;
}

std::vector<unsigned char> AckSysEx(unsigned identity, const std::string& colour,
                                    const std::string& station)
{
    if (identity > 0x7F)
        return {};
    // Only a colour letter is a data byte the receiver can read; a colour
    // given another way goes as the letter for grey.
    char letter = AlertFallbackColour[0];
    if (colour.size() == 1 && AlertColourLetters.find(colour[0]) != wxString::npos)
        letter = colour[0];
    // Identity 5, colour R (if among AlertColourLetters) and station FOH give F0 7D 50 4C 05 41 52
    // 46 4F 48 F7.
    std::vector<unsigned char> bytes = {0xF0,
                                        0x7D,
                                        0x50,
                                        0x4C,
                                        static_cast<unsigned char>(identity),
                                        'A',
                                        static_cast<unsigned char>(letter)};
    // Other characters are left out, since a byte of 0x80 or more would break off the message
    // before its F7.
    for (char c : station)
        if (IsNameCharacter(c))
            bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0xF7);
    return bytes;
}
