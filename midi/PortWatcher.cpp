#include "midi/PortWatcher.h"

wxDEFINE_EVENT(wxEVT_PORTS_CHANGED, wxThreadEvent);
