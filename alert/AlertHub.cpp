#include "alert/AlertHub.h"

#include <wx/datetime.h>
#include <wx/log.h>

#include <algorithm>

namespace
{

// What comes in on the MIDI input is addressed to no station by name:
// every station this program hosts takes it too.
AlertOrigin ToEveryStation(const wxString& label)
{
    AlertOrigin origin;
    origin.label = label;
    origin.everyStation = true;
    return origin;
}

}  // namespace

AlertHub::AlertHub(AlertOutput& window, int& activeAlertId)
    : m_window(window), m_activeAlertId(activeAlertId), m_colourIndex{{"B", 3}, {"G", 2}, {"Y", 4},
                                                                      {"O", 5}, {"R", 1}, {"P", 0},
                                                                      {"E", 6}, {"W", 7}, {"K", 8}},
      m_clock([] {
          // From the system clock and broken down once: taking the local
          // time as a calendar date (wxDateTime::Now) asks the C library
          // to read the time zone anew, a look at /etc/localtime for every
          // alert on its way to the screen.
          const wxDateTime::Tm now = wxDateTime::UNow().GetTm();
          return Clock{now.hour, now.min, now.sec};
      })
{}

void AlertHub::AddObserver(AlertObserver& observer)
{
    m_observers.push_back(&observer);
}

void AlertHub::RemoveObserver(AlertObserver& observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), &observer),
                      m_observers.end());
}

int AlertHub::ColourIndex(const wxString& letter) const
{
    // Every alert's letter is one of the nine by the time it gets here.
    const auto found = m_colourIndex.find(letter);
    return found == m_colourIndex.end() ? 0 : found->second;
}

void AlertHub::Dispatch(const Alert& alert, const AlertOrigin& origin)
{
    const int before = m_activeAlertId;
    ApplyAlert(alert, ColourIndex(alert.colour), m_splashSeconds, m_activeAlertId, m_window);
    if (m_activeAlertId != before)
    {
        if (m_activeAlertId == NoActiveAlert)
            m_shown.reset();
        else
            m_shown = ShownAlert{m_activeAlertId, alert, origin};
    }
    for (AlertObserver* observer : m_observers)
        observer->Applied(alert, before, m_activeAlertId, origin);
    if (!origin.label.empty())
    {
        const Clock now = m_clock();
        m_recent.Add({now.hour, now.minute, now.second, origin.label, alert});
        if (m_recentChanged)
            m_recentChanged();
    }
    if (m_batches == 0)
        Flush();
}

void AlertHub::DispatchMidiMessage(int32_t code, const unsigned char* sysEx, const wxString& port)
{
    const unsigned status = MessageCodeStatus(code);
    const unsigned command = status & 0xF0;
    const unsigned channel = status & 0x0F;
    wxLogDebug("Command: %x, Channel: %x", command, channel);
    if (channel != 0 || command != 0xF0)
    {
        DispatchTriggers(code, port);
        return;
    }

    const unsigned length = MessageCodeLength(code);
    wxLogDebug("Sysex received");
    if (length <= 6)
        return;
    if (!sysEx)
        return;
    wxLogDebug("Buffer valid");
    wxLogDebug("Buffer: %x %x %x %x", sysEx[0], sysEx[1], sysEx[2], sysEx[3]);
    if (!HasAlertSignature(sysEx, length))
    {
        DispatchShowControl(sysEx, length, port);
        return;
    }
    wxLogDebug("Signature recognized");

    if (const std::optional<Alert> alert = ParseAlert(sysEx, length))
        Dispatch(*alert, ToEveryStation(port));
}

void AlertHub::DispatchTriggers(int32_t code, const wxString& port)
{
    for (const Trigger* trigger : m_triggers.Match(code))
    {
        wxLogDebug("Trigger%d matched", trigger->number);
        Dispatch(trigger->alert,
                 ToEveryStation(port + wxString::Format(" (Trigger%d)", trigger->number)));
    }
}

void AlertHub::DispatchShowControl(const unsigned char* sysEx, unsigned length,
                                   const wxString& port)
{
    // Any other System-Exclusive message, and a show control message that
    // cannot be read, ends here without a word: a desk may send plenty.
    const std::optional<MscMessage> message = ParseMscMessage(sysEx, length);
    if (!message)
        return;
    wxLogDebug("MSC %s cue \"%s\" to device %u", MscCommandName(message->command),
               message->cue.c_str(), message->device);
    if (!MscAddressedTo(*message, m_mscDevice))
        return;
    for (const Trigger* trigger : m_triggers.Match(*message))
    {
        wxLogDebug("Trigger%d matched", trigger->number);
        Dispatch(ShowControlAlert(*trigger, *message),
                 ToEveryStation(port + wxString::Format(" (Trigger%d)", trigger->number)));
    }
}

void AlertHub::Expire()
{
    const int before = m_activeAlertId;
    ExpireSplash(m_activeAlertId, m_window);
    if (m_activeAlertId != before)
        m_shown.reset();
    for (AlertObserver* observer : m_observers)
        observer->Expired(before);
    if (m_batches == 0)
        Flush();
}

void AlertHub::Acknowledge()
{
    if (!m_shown)
        return;
    const ShownAlert shown = *m_shown;
    for (AlertObserver* observer : m_observers)
        observer->Acknowledged(shown);
    if (!m_ackHides)
        return;
    Alert hide;
    hide.identity = static_cast<unsigned>(shown.identity);
    hide.command = "H";
    hide.colour = AlertFallbackColour;
    Dispatch(hide, AlertOrigin());
}

void AlertHub::Redraw()
{
    m_window.Redraw();
}

void AlertHub::ClearRecent()
{
    m_recent.Clear();
}

void AlertHub::Flush()
{
    m_window.Flush();
    for (AlertObserver* observer : m_observers)
        observer->Settled();
}
