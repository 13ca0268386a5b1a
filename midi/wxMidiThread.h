// The listening thread: takes an input device's input from PortMidi every
// poll, or at once when its doorbell rings, and wakes the GUI thread with
// wxEVT_MIDI_PENDING; the GUI thread does the reading.
#pragma once

#include <atomic>
#include <memory>

#include <wx/thread.h>

#include "midi/wxMidi.h"
#include "midi/wxMidiDoorbell.h"

class wxMidiThread : public wxThread
{
public:
    // Joinable; the device owns it through StartListening/StopListening.
    wxMidiThread(wxMidiInDevice* device, wxEvtHandler* window, long pollMs,
                 std::shared_ptr<wxMidiDoorbell> doorbell);
    ~wxMidiThread() override = default;

protected:
    ExitCode Entry() override;
    // Runs on the thread that asks this one to stop, once the request is
    // made: rings the doorbell, so that a long wait ends at once.
    void OnDelete() override;

private:
    // Hands the MIDI input event to the window on the GUI thread and notes
    // when the window's handler has returned.
    class Relay : public wxEvtHandler
    {
    public:
        explicit Relay(wxMidiThread& thread);

    private:
        void OnPosted(wxThreadEvent& event);
        wxMidiThread& m_thread;
    };

    // Between two polls. The one place the thread waits; true when the
    // doorbell ended the wait.
    bool WaitForNextPoll();

    wxMidiInDevice* m_device;
    wxEvtHandler* m_window;
    unsigned long m_pollInterval;
    const std::shared_ptr<wxMidiDoorbell> m_doorbell;
    // A long wait that the doorbell did not end was followed by input:
    // until it rings again, the thread polls at its own interval.
    bool m_doorbellMissed = false;
    // The last ring found nothing: the next wait is the short one.
    bool m_lookAgainSoon = false;
    // The last wait was the doorbell's long one.
    bool m_waitedLong = false;
    // An event is on its way to the window or being handled there.
    std::atomic<bool> m_eventPending;
    Relay m_relay;
};
