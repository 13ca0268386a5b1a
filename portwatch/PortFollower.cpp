#include "PortFollower.h"

#include <algorithm>
#include <cstdio>

#include <wx/log.h>

#include "MidiSystem.h"
#include "midihelpers.h"

namespace
{

constexpr unsigned SysExBufferBytes = 500;
// Enough to spot a misspelt name among them, few enough for one line.
constexpr size_t PortsNamedAtMost = 10;

// The input ports that are there, for the line that says the configured
// one is not: a name that differs by a letter is then plain to see.
std::string PortsThere(const std::vector<wxString>& names)
{
    if (names.empty())
        return " (there are no MIDI input ports)";
    std::string list;
    for (size_t i = 0; i < names.size() && i < PortsNamedAtMost; ++i)
        list += (i == 0 ? "\"" : ", \"") + std::string(names[i].utf8_str()) + "\"";
    if (names.size() > PortsNamedAtMost)
        list += " and " + std::to_string(names.size() - PortsNamedAtMost) + " more";
    return " (input ports: " + list + ")";
}

}  // namespace

PortFollower::PortFollower(midiHelper& helper, wxEvtHandler* owner, StatusChanged statusChanged,
                           PortWatcher* watcher)
    : m_helper(helper), m_owner(owner), m_statusChanged(std::move(statusChanged)),
      m_watcher(watcher)
{}

wxString PortStatusText(PortStatus status)
{
    switch (status)
    {
        case PortStatus::Listening: return "Listening";
        case PortStatus::Waiting: return "Waiting for the port";
        case PortStatus::NoPortSet: break;
    }
    return "No port set";
}

void PortFollower::SetStatus(PortStatus status, const std::string& line)
{
    m_status = status;
    // Standard error, not the toolkit's log: a terminal or the session's
    // journal shows it, and no dialog ever does. The line is an argument.
    std::fprintf(stderr, "Palisar: %s\n", line.c_str());
    std::fflush(stderr);
    if (m_statusChanged)
        m_statusChanged(status);
}

std::string PortFollower::Name() const
{
    return std::string(m_portName.utf8_str());
}

std::optional<long> PortFollower::KeyOfName(const WatchedPorts& ports) const
{
    const std::string name = Name();
    std::optional<long> key;
    for (const WatchedPort& port : ports)
    {
        if (port.name == name && (!key || port.key < *key))
            key = port.key;
    }
    return key;
}

bool PortFollower::OpenPortIsIn(const WatchedPorts& ports) const
{
    // Without a known key (no list when it was opened), the name alone
    // tells whether it is still there.
    if (!m_openKey)
        return KeyOfName(ports).has_value();
    const std::string name = Name();
    return std::any_of(ports.begin(), ports.end(), [&](const WatchedPort& port) {
        return port.key == *m_openKey && port.name == name;
    });
}

bool PortFollower::Open(std::optional<long> key)
{
    m_helper.OpenInputPort(m_portName);
    wxLogDebug("MIDI IN port valid - (%d)", m_helper.IsInputOpen() ? 1 : 0);
    if (!m_helper.IsInputOpen())
        return false;
    m_helper.SetBufferSize(SysExBufferBytes);
    // Before listening starts, so that the thread knows from its first
    // wait whether the doorbell will ring.
    FollowInput(key);
    m_helper.ListenNow(m_owner);
    return true;
}

void PortFollower::FollowInput(std::optional<long> key)
{
    if (m_watcher)
        m_watcher->FollowInput(key);
}

void PortFollower::Start(const wxString& portName, const std::optional<WatchedPorts>& ports)
{
    m_portName = portName;
    if (m_portName.empty())
    {
        wxLogDebug("MIDI IN port valid - (%d)", 0);
        SetStatus(PortStatus::NoPortSet, "no MIDI input port set");
        return;
    }
    const std::optional<long> key = ports ? KeyOfName(*ports) : std::nullopt;
    if (Open(key))
    {
        m_openKey = key;
        SetStatus(PortStatus::Listening, "listening on \"" + Name() + "\"");
    }
    else
    {
        const std::vector<wxString> there = midiHelper::InputDeviceNames();
        // No port at all may mean no MIDI system at all: say what is
        // missing, once, rather than wait for something that cannot come.
        if (there.empty())
            if (const std::string missing = MissingMidiSystem(); !missing.empty())
                std::fprintf(stderr, "Palisar: %s\n", missing.c_str());
        SetStatus(PortStatus::Waiting,
                  "\"" + Name() + "\" is not there; waiting for it" + PortsThere(there));
    }
}

void PortFollower::PortsChanged(const WatchedPorts& ports)
{
    if (m_status == PortStatus::NoPortSet)
        return;

    if (m_status == PortStatus::Listening)
    {
        if (OpenPortIsIn(ports))
        {
            // Opened before the watcher listed it: now it is known, and
            // the doorbell can follow it.
            if (!m_openKey && (m_openKey = KeyOfName(ports)))
            {
                FollowInput(m_openKey);
                m_helper.SayHowInputWakes();
            }
            return;
        }
        m_helper.CloseInputPort();
        FollowInput(std::nullopt);
        m_openKey.reset();
        SetStatus(PortStatus::Waiting, "\"" + Name() + "\" is gone; waiting for it");
    }

    const std::optional<long> key = KeyOfName(ports);
    if (!key)
        return;
    // PortMidi learns of the new port only when it starts again, which it
    // may do now: no stream is open.
    if (!m_helper.RescanPorts())
    {
        wxLogDebug("Could not rescan MIDI ports");
        return;
    }
    if (Open(key))
    {
        m_openKey = key;
        SetStatus(PortStatus::Listening, "listening on \"" + Name() + "\"");
    }
}

void PortFollower::Switch(const wxString& portName, const std::optional<WatchedPorts>& ports)
{
    if (m_status == PortStatus::Listening)
    {
        m_helper.CloseInputPort();
        FollowInput(std::nullopt);
    }
    m_openKey.reset();
    // PortMidi lists the ports of its last start; with no stream open it
    // may start again and see one plugged in since.
    if (!portName.empty() && !m_helper.RescanPorts())
        wxLogDebug("Could not rescan MIDI ports");
    Start(portName, ports);
}
