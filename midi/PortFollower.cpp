#include "midi/PortFollower.h"

#include <algorithm>
#include <cstdio>

#include <wx/log.h>

#include "midi/MidiSystem.h"
#include "midi/midihelpers.h"
#include "voice/Voice.h"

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
    Say(line);
    if (m_statusChanged)
        m_statusChanged(status);
}

std::string PortFollower::Name(const Side& side)
{
    return std::string(side.name.utf8_str());
}

std::optional<long> PortFollower::KeyOfName(const Side& side, const WatchedPorts& ports)
{
    const std::string name = Name(side);
    std::optional<long> key;
    for (const WatchedPort& port : ports)
    {
        if ((side.input ? port.input : port.output) && port.name == name &&
            (!key || port.key < *key))
            key = port.key;
    }
    return key;
}

bool PortFollower::OpenPortIsIn(const Side& side, const WatchedPorts& ports)
{
    // Without a known key (no list when it was opened), the name alone
    // tells whether it is still there.
    if (!side.openKey)
        return KeyOfName(side, ports).has_value();
    const std::string name = Name(side);
    return std::any_of(ports.begin(), ports.end(), [&](const WatchedPort& port) {
        return port.key == *side.openKey && port.name == name &&
               (side.input ? port.input : port.output);
    });
}

bool PortFollower::Open(std::optional<long> key)
{
    m_helper.OpenInputPort(m_in.name);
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

bool PortFollower::OpenOutput()
{
    m_helper.OpenOutputPort(m_out.name);
    m_outputOpen = m_helper.IsOutputOpen();
    wxLogDebug("MIDI OUT port valid - (%d)", m_outputOpen ? 1 : 0);
    return m_outputOpen;
}

void PortFollower::SayOutput(const std::string& line) const
{
    Say(line);
}

void PortFollower::Start(const wxString& portName, const std::optional<WatchedPorts>& ports)
{
    m_in.name = portName;
    if (m_in.name.empty())
    {
        wxLogDebug("MIDI IN port valid - (%d)", 0);
        SetStatus(PortStatus::NoPortSet, "no MIDI input port set");
        return;
    }
    const std::optional<long> key = ports ? KeyOfName(m_in, *ports) : std::nullopt;
    if (Open(key))
    {
        m_in.openKey = key;
        SetStatus(PortStatus::Listening, "listening on \"" + Name() + "\"");
    }
    else
    {
        const std::vector<wxString> there = midiHelper::InputDeviceNames();
        // No port at all may mean no MIDI system at all: say what is
        // missing, once, rather than wait for something that cannot come.
        if (there.empty())
            if (const std::string missing = MissingMidiSystem(); !missing.empty())
                Say(missing);
        SetStatus(PortStatus::Waiting,
                  "\"" + Name() + "\" is not there; waiting for it" + PortsThere(there));
    }
}

void PortFollower::FollowOutput(const wxString& portName, const std::optional<WatchedPorts>& ports)
{
    m_out.name = portName;
    if (m_out.name.empty())
        return;
    if (OpenOutput())
    {
        if (ports)
            m_out.openKey = KeyOfName(m_out, *ports);
        SayOutput("acknowledgements go out on \"" + Name(m_out) + "\"");
    }
    else
        SayOutput("MIDI output \"" + Name(m_out) + "\" is not there; waiting for it");
}

void PortFollower::PortsChanged(const WatchedPorts& ports)
{
    const bool followIn = m_status != PortStatus::NoPortSet;
    const bool followOut = !m_out.name.empty();

    if (m_status == PortStatus::Listening && OpenPortIsIn(m_in, ports) && !m_in.openKey)
    {
        // Opened before the watcher listed it: now it is known, and the
        // doorbell can follow it.
        if ((m_in.openKey = KeyOfName(m_in, ports)))
        {
            FollowInput(m_in.openKey);
            m_helper.SayHowInputWakes();
        }
    }
    if (m_status == PortStatus::Listening && !OpenPortIsIn(m_in, ports))
    {
        m_helper.CloseInputPort();
        FollowInput(std::nullopt);
        m_in.openKey.reset();
        SetStatus(PortStatus::Waiting, "\"" + Name() + "\" is gone; waiting for it");
    }
    if (m_outputOpen && !OpenPortIsIn(m_out, ports))
    {
        m_helper.CloseOutputPort();
        m_outputOpen = false;
        m_out.openKey.reset();
        SayOutput("MIDI output \"" + Name(m_out) + "\" is gone; waiting for it");
    }

    const std::optional<long> inKey =
        followIn && m_status == PortStatus::Waiting ? KeyOfName(m_in, ports) : std::nullopt;
    const std::optional<long> outKey =
        followOut && !m_outputOpen ? KeyOfName(m_out, ports) : std::nullopt;
    if (!inKey && !outKey)
        return;

    // PortMidi learns of the new port only when it starts again, which
    // closes every stream: the one still open is closed first and opened
    // again after.
    const bool reopenIn = m_status == PortStatus::Listening;
    const bool reopenOut = m_outputOpen;
    if (reopenIn)
        m_helper.CloseInputPort();
    if (reopenOut)
        m_helper.CloseOutputPort();
    m_outputOpen = false;
    if (!m_helper.RescanPorts())
    {
        wxLogDebug("Could not rescan MIDI ports");
        if (reopenIn)
        {
            FollowInput(std::nullopt);
            m_in.openKey.reset();
            SetStatus(PortStatus::Waiting, "\"" + Name() + "\" was closed; waiting for it");
        }
        return;
    }
    if (inKey || reopenIn)
    {
        if (Open(inKey ? inKey : m_in.openKey))
        {
            if (inKey)
            {
                m_in.openKey = inKey;
                SetStatus(PortStatus::Listening, "listening on \"" + Name() + "\"");
            }
        }
        else if (reopenIn)
        {
            FollowInput(std::nullopt);
            m_in.openKey.reset();
            SetStatus(PortStatus::Waiting, "\"" + Name() + "\" is gone; waiting for it");
        }
    }
    if (outKey || reopenOut)
    {
        if (OpenOutput())
        {
            if (outKey)
            {
                m_out.openKey = outKey;
                SayOutput("acknowledgements go out on \"" + Name(m_out) + "\"");
            }
        }
        else if (reopenOut)
        {
            m_out.openKey.reset();
            SayOutput("MIDI output \"" + Name(m_out) + "\" is gone; waiting for it");
        }
    }
}

void PortFollower::Switch(const wxString& portName, const std::optional<WatchedPorts>& ports)
{
    if (m_status == PortStatus::Listening)
    {
        m_helper.CloseInputPort();
        FollowInput(std::nullopt);
    }
    m_in.openKey.reset();
    // PortMidi lists the ports of its last start; with no stream open it
    // may start again and see one plugged in since. An open output is
    // closed for that and opened again after.
    if (!portName.empty())
    {
        const bool reopenOut = m_outputOpen;
        if (reopenOut)
            m_helper.CloseOutputPort();
        m_outputOpen = false;
        if (!m_helper.RescanPorts())
            wxLogDebug("Could not rescan MIDI ports");
        if (reopenOut && !OpenOutput())
        {
            m_out.openKey.reset();
            SayOutput("MIDI output \"" + Name(m_out) + "\" is gone; waiting for it");
        }
    }
    Start(portName, ports);
}
