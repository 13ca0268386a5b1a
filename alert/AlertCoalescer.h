#pragma once

#include "alert/AlertDispatch.h"

#include <optional>

// Stands between the alert state machine and the alert window. Every alert
// still goes through the state table one by one, as it arrives; what it
// does to the window is only noted here, and Flush then brings the window
// to the state the last of them left, with at most one hide and one show.
//
// Showing and hiding the real window costs a round trip to the display
// server each, far more than the state table: a sender that toggles an
// alert thousands of times a second would otherwise queue work for minutes
// and keep every later alert waiting behind it. The splash timer is not the
// window; starting and stopping it goes through at once.
//
// The owner flushes once it has worked off everything pending on a road
// (every MIDI message waiting, every OSC datagram queued, a timer expiry).
class AlertCoalescer : public AlertOutput
{
public:
    // `window` is the real alert window and splash timer; it must outlive
    // this object.
    explicit AlertCoalescer(AlertOutput& window) : m_window(window) {}

    void Show(const AlertLook& look) override;
    void Hide() override;
    void StartSplashTimer(int milliseconds) override { m_window.StartSplashTimer(milliseconds); }
    void StopSplashTimer() override { m_window.StopSplashTimer(); }

    // Brings the window to the state noted since the last flush: nothing
    // when that is what it already shows; a show, a hide, or a hide and a
    // show when another alert (text, colour or options) is to replace the
    // one on screen.
    void Flush();

    // Shows the alert on screen again, so that it takes a new size, text
    // size or display; nothing when none is shown.
    void Redraw();

    // Whether something noted since the last flush has not reached the
    // window yet.
    bool Pending() const { return m_pending; }

private:
    AlertOutput& m_window;
    std::optional<AlertLook> m_onScreen;  // what the window shows, nothing when hidden
    std::optional<AlertLook> m_wanted;    // what the alerts since the last flush left
    bool m_pending = false;
};
