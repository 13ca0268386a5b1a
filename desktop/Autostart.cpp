/*
 * Turns a file name into a short stem for entry names: "my show.v2.conf" becomes "my_show_v2".
 */
#include "desktop/Autostart.h"

#include <cctype>

std::string AutostartStem(const std::string& fileName)
{
    constexpr size_t Longest = 40;
    std::string stem = fileName;
    const size_t dot = stem.rfind('.');
    // A leading dot starts no extension: ".conf" becomes "_conf".
    if (dot != std::string::npos && dot > 0)
        stem.erase(dot);
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return stem.substr(0, Longest);
}
