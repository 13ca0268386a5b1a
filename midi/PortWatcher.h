// Noticing MIDI ports come and go while the program runs.
//
// PortMidi reads its device list once, when it starts, and reading it again
// means restarting it, which closes every stream. So the system's own port
// announcements tell when something changed; PortMidi is restarted only
// while no stream is open (see PortFollower).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>

class wxMidiDoorbell;

// A port as the system lists it. The key stays the same for as long as the
// port exists; a port that ends and starts again, even under the same name
// and address, gets a new key.
struct WatchedPort
{
    long key = 0;
    std::string name;     // UTF-8, as PortMidi names the device
    bool input = true;    // PortMidi lists it as an input device
    bool output = false;  // and as an output device
};

using WatchedPorts = std::vector<WatchedPort>;

// The names of the input ports among `ports`, each once, in their order:
// an output-only port cannot be listened on, and a settings file chooses a
// port by its name alone (of two ports of one name, the first is opened).
std::vector<std::string> InputPortNames(const WatchedPorts& ports);

// Posted by the watcher's thread to its owner after ports started or ended;
// GetPayload<WatchedPorts>() is every port that exists after the change.
wxDECLARE_EVENT(wxEVT_PORTS_CHANGED, wxThreadEvent);

class PortWatcher
{
public:
    virtual ~PortWatcher() = default;
    // The ports that existed when watching started.
    virtual const WatchedPorts& PortsAtStart() const = 0;
    // A count of the input events the system failed to deliver to this
    // process's MIDI input, for the port helper's listening thread (see
    // wxMidiInDevice::SetLossCounter): it may be called on any thread and
    // after the watcher is gone, and answers -1 when it cannot tell.
    virtual std::function<long long()> InputLossCounter() const = 0;
    // The listening thread's doorbell follows the open input port: `key`
    // is that port as the watcher lists it, or nothing once no port is
    // open. While it can, the watcher hears the port's input as well (a
    // subscription of its own, beside PortMidi's; nothing is read from
    // it) and rings the doorbell on it. True when the doorbell is live
    // for that port now; false when it cannot be (no doorbell given, a
    // port it does not know, a subscription the system refused). Call it
    // after PortMidi has opened the port. GUI thread.
    virtual bool FollowInput(std::optional<long> key) = 0;
};

// Starts the platform's watcher, which posts wxEVT_PORTS_CHANGED to
// `owner` and rings `doorbell` (when given) on input; null where the
// platform has none or its sequencer cannot be reached. Destroying the
// watcher stops its thread before it returns, and leaves the doorbell
// quiet.
std::unique_ptr<PortWatcher> StartPortWatcher(wxEvtHandler* owner,
                                              std::shared_ptr<wxMidiDoorbell> doorbell = nullptr);
