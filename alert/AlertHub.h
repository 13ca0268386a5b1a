#pragma once

#include "alert/AlertCoalescer.h"
#include "alert/AlertDispatch.h"
#include "alert/AlertMessage.h"
#include "alert/RecentAlerts.h"
#include "alert/Triggers.h"

#include <wx/string.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// A network sender's address as the socket layer gave it (a socket address
// of at most 128 bytes). Only the socket layer reads it; here it is what
// an answer or an acknowledgement goes back to.
struct PeerAddress
{
    std::array<unsigned char, 128> bytes{};
    std::size_t length = 0;

    bool Known() const { return length > 0; }
};

// Where an alert came from.
struct AlertOrigin
{
    // What the recent alerts list it as ("Midi Through Port-0",
    // "Desk (Trigger3)", "10.0.0.5:9000"). Empty for an alert that is not
    // listed: the test alert, one shown again from the list, the hide after
    // an acknowledgement.
    wxString label;
    // The network sender, when it came over the network; the datagram it
    // came in (the messages of one bundle share one) and that datagram's
    // size, which is what an answer to it is measured against.
    PeerAddress sender;
    std::uint64_t datagram = 0;
    std::size_t datagramBytes = 0;
    // Addressed to no station in particular (an alert message, a trigger,
    // a plain /palisar/show): the stations this program hosts for
    // browsers take it too, each on its own screen.
    bool everyStation = false;
};

// The alert the state table has on screen, with where it came from.
struct ShownAlert
{
    int identity = NoActiveAlert;
    Alert alert;
    AlertOrigin origin;
};

// What others learn of the alerts: the venue tells the state to the
// network, browser stations mirror it. Every call on the GUI thread.
class AlertObserver
{
public:
    virtual ~AlertObserver() = default;
    // The state table applied `alert`: the alert on screen went from
    // `before` to `after` (NoActiveAlert for none), which may be no change.
    virtual void Applied(const Alert& alert, int before, int after, const AlertOrigin& origin) = 0;
    // The splash timer hid alert `before`.
    virtual void Expired(int before) = 0;
    // The window shows what was applied since the last time.
    virtual void Settled() = 0;
    // Someone acknowledged the alert on screen (a click, a touch, Enter or
    // Space on the alert window).
    virtual void Acknowledged(const ShownAlert& shown) = 0;
};

// The one place every alert goes through, whichever road it came by: the
// alert message, a trigger, OSC, the tray's test alert, an alert shown
// again from the recent list, the splash timer, an acknowledgement. It
// owns the state table's record of what is on screen, the colour letters'
// map, the coalescer before the window, the triggers and the recent list;
// the window follows through AlertOutput, and observers hear the rest.
// GUI thread only; no GUI of its own, so it is unit tested with a
// recording output.
class AlertHub
{
public:
    // The time of day an entry of the recent list gets.
    struct Clock
    {
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    // `window` is the alert window and the splash timer; `activeAlertId`
    // the identity of the alert on screen, or NoActiveAlert. Both must
    // outlive the hub.
    AlertHub(AlertOutput& window, int& activeAlertId);

    // Observers are told in the order they were added; each must outlive
    // the hub or be removed first.
    void AddObserver(AlertObserver& observer);
    void RemoveObserver(AlertObserver& observer);

    // How long a timed show without a time of its own stays up.
    void SetSplashSeconds(int seconds) { m_splashSeconds = seconds; }
    // The triggers of the settings file in force.
    void SetTriggers(TriggerTable triggers) { m_triggers = std::move(triggers); }
    // The device ID show control messages must name (or the all-call).
    void SetMscDevice(unsigned device) { m_mscDevice = device; }
    // Whether an acknowledged alert is hidden.
    void SetAckHides(bool hides) { m_ackHides = hides; }
    // Runs whenever the recent list changed.
    void OnRecentChanged(std::function<void()> changed) { m_recentChanged = std::move(changed); }
    // Where the recent list takes the time of day from.
    void SetClock(std::function<Clock()> clock) { m_clock = std::move(clock); }

    // Applies one alert through the state table. The window follows at once,
    // or, inside a Batch, when the batch ends.
    void Dispatch(const Alert& alert, const AlertOrigin& origin);

    // One message code from the port helper (`sysEx` the helper's buffer,
    // for a System-Exclusive code), as read from `port`: an alert message
    // is dispatched, a short message or a show control message to this
    // device sets off its triggers, anything else is ignored. The debug
    // lines trace how far the message got.
    void DispatchMidiMessage(int32_t code, const unsigned char* sysEx, const wxString& port);

    // The splash timer fired: the alert on screen, if any, goes.
    void Expire();

    // The alert on screen was acknowledged: observers are told, and when
    // acknowledged alerts hide, it is hidden. Nothing when none is shown.
    void Acknowledge();

    // Shows the alert on screen again, so that it takes a new size, text
    // size, colours or display.
    void Redraw();

    // A road that works off many messages at once (every MIDI message
    // pending, every OSC datagram queued) brings the window to the state
    // the last of them left, once, when its batch ends.
    class Batch
    {
    public:
        explicit Batch(AlertHub& hub) : m_hub(hub) { ++m_hub.m_batches; }
        ~Batch()
        {
            if (--m_hub.m_batches == 0)
                m_hub.Flush();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        AlertHub& m_hub;
    };

    // The alert on screen as the state table has it; nothing when none is.
    const std::optional<ShownAlert>& Shown() const { return m_shown; }
    int ActiveAlertId() const { return m_activeAlertId; }

    const RecentAlerts& Recent() const { return m_recent; }
    void ClearRecent();

private:
    void Flush();
    int ColourIndex(const wxString& letter) const;
    void DispatchTriggers(int32_t code, const wxString& port);
    void DispatchShowControl(const unsigned char* sysEx, unsigned length, const wxString& port);

    AlertCoalescer m_window;
    int& m_activeAlertId;
    std::optional<ShownAlert> m_shown;
    std::vector<AlertObserver*> m_observers;
    std::map<wxString, int> m_colourIndex;
    int m_splashSeconds = 5;
    bool m_ackHides = false;
    unsigned m_mscDevice = 0;
    TriggerTable m_triggers;
    RecentAlerts m_recent;
    std::function<void()> m_recentChanged;
    std::function<Clock()> m_clock;
    int m_batches = 0;
};
