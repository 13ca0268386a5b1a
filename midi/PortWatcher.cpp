/*
 * Defines the port-change event and picks the input names out of a port list.
 */
#include "midi/PortWatcher.h"

#include <algorithm>

wxDEFINE_EVENT(wxEVT_PORTS_CHANGED, wxThreadEvent);

std::vector<std::string> InputPortNames(const WatchedPorts& ports)
{
    std::vector<std::string> names;
    // Searching the result drops repeats without sorting.
    for (const WatchedPort& port : ports)
        if (port.input && std::find(names.begin(), names.end(), port.name) == names.end())
            names.push_back(port.name);
    return names;
}
