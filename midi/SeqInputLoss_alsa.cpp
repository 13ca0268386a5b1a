#include "midi/SeqInputLoss_alsa.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{

bool StartsWith(const std::string& line, const char* prefix)
{
    return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The number after the colon, or -1.
long long ValueOf(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return -1;
    const char* start = line.c_str() + colon + 1;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    return end == start || value < 0 ? -1 : value;
}

}  // namespace

long long InputPoolFailures(std::istream& info, const std::vector<int>& clients)
{
    // Client 128 : "Client-128" [User Legacy]
    //   Port   1 : "port-1" (rwe-)
    //   Output pool :
    //     ...
    //   Input pool :
    //     Pool size          : 200
    //     ...
    //     Alloc failures     : 90
    long long sum = -1;
    bool wanted = false;
    bool inInputPool = false;
    std::string line;
    while (std::getline(info, line))
    {
        if (StartsWith(line, "Client "))
        {
            const long long client = std::strtoll(line.c_str() + 7, nullptr, 10);
            wanted = std::find(clients.begin(), clients.end(), client) != clients.end();
            inInputPool = false;
        }
        else if (StartsWith(line, "  ") && !StartsWith(line, "    "))
        {
            // A new part of the client's entry: a port, or one of its pools.
            inInputPool = StartsWith(line, "  Input pool");
        }
        else if (wanted && inInputPool && StartsWith(line, "    Alloc failures"))
        {
            const long long failures = ValueOf(line);
            if (failures >= 0)
                sum = (sum < 0 ? 0 : sum) + failures;
        }
    }
    return sum;
}
