#include "desktop/SingleInstance.h"

#include <cstdint>
#include <cstdio>

std::string InstanceKey(const std::string& settingsPath)
{
    // FNV-1a: short, stable file names whatever the path holds.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : settingsPath)
    {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}
