// Platforms without a watcher: the port is looked for once, at start.
#include "midi/PortWatcher.h"

std::unique_ptr<PortWatcher> StartPortWatcher(wxEvtHandler*, std::shared_ptr<wxMidiDoorbell>)
{
    return nullptr;
}
