// The listening thread: takes an input device's input from PortMidi every
// poll and wakes the GUI thread with wxEVT_MIDI_PENDING; the GUI thread does
// the reading.
#pragma once

#include <atomic>

#include <wx/thread.h>

#include "wxMidi.h"

class wxMidiThread : public wxThread
{
public:
    // Joinable; the device owns it through StartListening/StopListening.
    wxMidiThread(wxMidiInDevice* device, wxEvtHandler* window, long pollMs);
    ~wxMidiThread() override = default;

protected:
    ExitCode Entry() override;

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

    // Between two polls. The one place the thread waits.
    void WaitForNextPoll();

    wxMidiInDevice* m_device;
    wxEvtHandler* m_window;
    unsigned long m_pollInterval;
    // An event is on its way to the window or being handled there.
    std::atomic<bool> m_eventPending;
    Relay m_relay;
};
