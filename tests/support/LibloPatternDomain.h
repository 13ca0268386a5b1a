#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where liblo's lo_pattern_match (0.31) gives the answer its own comment
// documents for an OSC address pattern, so that our matcher can be held
// against it there: one level, or as many '/' in the pattern as in the
// address (liblo lets '*', '?' and sets take a '/') and no "//"; sets of listed
// ASCII characters and ranges written low to high, a '-' only first; brace lists
// of plain strings, none the start of another, followed by nothing or by
// something that takes a character; no more than three '*' (liblo's time
// grows with their power); short enough to try many. Everything else is
// left out: there liblo answers otherwise or reads past a malformed
// pattern, and the differences meant are listed in the unit test.
namespace testsupport
{

inline bool IsPatternCharacter(char c)
{
    return std::string_view("*?[]{},!").find(c) != std::string_view::npos;
}

inline bool LibloDefinesMatch(std::string_view pattern, std::string_view address)
{
    if (address.empty() || address.size() > 64 || pattern.size() > 128)
        return false;
    std::size_t slashes = 0;
    for (char c : address)
    {
        if (c == '\0' || IsPatternCharacter(c))
            return false;
        slashes += c == '/';
    }
    std::size_t stars = 0;
    for (char c : pattern)
    {
        stars += c == '*';
        slashes -= c == '/';
    }
    // liblo's "//" may also start inside a level: /pali//show matches
    // /palisar/show there.
    if (stars > 3 || slashes != 0 || pattern.find("//") != std::string_view::npos)
        return false;

    const auto plain = [](char c) { return c != '\0' && c != '/' && !IsPatternCharacter(c); };
    const auto ascii = [](char c) { return c > '\0' && static_cast<unsigned char>(c) < 0x80; };
    std::size_t i = 0;
    while (i < pattern.size())
    {
        const char c = pattern[i];
        if (c == '*' || c == '?')
            ++i;
        else if (c == '[')
        {
            ++i;
            if (i < pattern.size() && pattern[i] == '!')
                ++i;
            bool first = true;
            while (i < pattern.size() && pattern[i] != ']')
            {
                // liblo compares the characters of a set as signed chars.
                const char low = pattern[i];
                if (!ascii(low) || low == '/' || (low == '-' && !first))
                    return false;
                if (i + 1 < pattern.size() && pattern[i + 1] == '-')
                {
                    if (i + 2 >= pattern.size())
                        return false;
                    const char high = pattern[i + 2];
                    if (high == ']' || high == '-' || high == '/' || !ascii(high) || low > high)
                        return false;
                    i += 3;
                }
                else
                    ++i;
                first = false;
            }
            if (first || i >= pattern.size())
                return false;
            ++i;
        }
        else if (c == '{')
        {
            std::vector<std::string_view> strings;
            std::size_t start = ++i;
            for (;; ++i)
            {
                if (i >= pattern.size())
                    return false;
                if (pattern[i] != ',' && pattern[i] != '}')
                {
                    if (!plain(pattern[i]))
                        return false;
                    continue;
                }
                const std::string_view one = pattern.substr(start, i - start);
                if (one.empty())
                    return false;
                for (std::string_view other : strings)
                    if (other.substr(0, one.size()) == one || one.substr(0, other.size()) == other)
                        return false;
                strings.push_back(one);
                start = i + 1;
                if (pattern[i] == '}')
                    break;
            }
            ++i;
            const std::string_view rest = pattern.substr(i);
            if (!rest.empty() && rest.find_first_not_of('*') == std::string_view::npos)
                return false;
        }
        else if (c == '/' || plain(c))
            ++i;
        else
            return false;
    }
    return true;
}

}  // namespace testsupport
