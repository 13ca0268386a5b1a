// The listening thread: polls an input device's stream and wakes the GUI
// thread with wxEVT_MIDI_PENDING; the GUI thread does the reading.
#pragma once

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
    wxMidiInDevice* m_device;
    wxEvtHandler* m_window;
    unsigned long m_pollInterval;
};
