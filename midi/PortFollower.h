#pragma once

#include <functional>
#include <optional>
#include <string>

#include <wx/string.h>

#include "midi/PortWatcher.h"

class midiHelper;
class wxEvtHandler;

enum class PortStatus
{
    NoPortSet,
    Waiting,
    Listening
};

// Keeps the configured input port open while it exists: opens it at start
// when it is there, closes it cleanly when it goes, and opens it again when
// a port of that exact name is back. A port that is still there is never
// touched, so nothing is lost while nothing changed, with one exception:
// PortMidi learns of a new port only by starting again, which closes every
// stream, so when one of the two ports it follows (input and output) comes
// back while the other is open, the other is closed and opened again with
// it. Runs on the GUI thread; the watcher's events reach it through the
// frame.
class PortFollower
{
public:
    using StatusChanged = std::function<void(PortStatus)>;

    // `owner` receives the listening thread's events once the port is open.
    // `watcher`, when there is one, keeps the listening thread's doorbell
    // on the input port that is open.
    PortFollower(midiHelper& helper, wxEvtHandler* owner, StatusChanged statusChanged,
                 PortWatcher* watcher = nullptr);

    // Opens `portName` with the opening steps of start-up (buffer, filter,
    // flush, listening). `ports` is the system's list at start, or nothing
    // without a watcher: then the port is looked for this once, as before.
    void Start(const wxString& portName, const std::optional<WatchedPorts>& ports);
    // Also keeps the output port `portName` open, the same way; after
    // Start. An empty name follows none.
    void FollowOutput(const wxString& portName, const std::optional<WatchedPorts>& ports);
    // The ports that exist after a change the watcher reported.
    void PortsChanged(const WatchedPorts& ports);
    // Another port chosen while running (empty: none): the open one is
    // closed and `portName` opened, or waited for, as at start.
    void Switch(const wxString& portName, const std::optional<WatchedPorts>& ports);

    PortStatus Status() const { return m_status; }
    bool OutputOpen() const { return m_outputOpen; }

private:
    // One of the two ports followed.
    struct Side
    {
        bool input = true;
        wxString name;
        // The key of the open port; nothing when it is not known (no
        // watcher).
        std::optional<long> openKey;
    };

    // Opens the input port, whose key in the watcher's list is `key` when
    // known; true when it is open and listening.
    bool Open(std::optional<long> key);
    // Tells the watcher which input port is open now, if any.
    void FollowInput(std::optional<long> key);
    // Opens the output port; true when it is open.
    bool OpenOutput();
    // Says on standard error what became of the output port.
    void SayOutput(const std::string& line) const;
    // Records the status and says so on standard error ("Palisar: " + line).
    void SetStatus(PortStatus status, const std::string& line);
    // The configured name in UTF-8, as the watcher reports names.
    static std::string Name(const Side& side);
    std::string Name() const { return Name(m_in); }
    // The lowest key among ports of the side's name and direction
    // (PortMidi's lowest device number among equal names), or nothing.
    static std::optional<long> KeyOfName(const Side& side, const WatchedPorts& ports);
    // Whether the side's open port is among `ports`.
    static bool OpenPortIsIn(const Side& side, const WatchedPorts& ports);

    midiHelper& m_helper;
    wxEvtHandler* m_owner;
    StatusChanged m_statusChanged;
    PortWatcher* m_watcher;
    Side m_in;
    Side m_out{false, wxString(), std::nullopt};
    PortStatus m_status = PortStatus::NoPortSet;
    bool m_outputOpen = false;
};

// The tray tooltip's third line for a status.
wxString PortStatusText(PortStatus status);
