#include "wxMidiThread.h"

wxMidiThread::wxMidiThread(wxMidiInDevice* device, wxEvtHandler* window, long pollMs)
    : wxThread(wxTHREAD_JOINABLE), m_device(device), m_window(window),
      m_pollInterval(pollMs > 0 ? (unsigned long)pollMs : 0)
{}

wxThread::ExitCode wxMidiThread::Entry()
{
    try
    {
        while (!TestDestroy())
        {
            // The poll does not consume input: while it stays unread this
            // posts once per interval, and the handler may find nothing.
            // An error counts as pending so that the handler's read sees it.
            if (m_device->Poll() != 0 && m_window)
            {
                wxCommandEvent event(wxEVT_MIDI_PENDING, 0);
                wxPostEvent(m_window, event);
            }
            Sleep(m_pollInterval);
        }
    }
    catch (...)
    {
        // Nothing may leave the thread; polling simply stops.
    }
    return 0;
}

// Here rather than beside StopListening: the thread posts a wxCommandEvent,
// which lives in the GUI library, and keeping the one call that creates the
// thread in this file lets a program that only sends leave that library out.
wxMidiResult wxMidiInDevice::StartListening(wxEvtHandler* window, long pollMs)
{
    if (m_thread)
        return wxMIDI_ERR_ALREADY_LISTENING;
    m_thread = new wxMidiThread(this, window, pollMs);
    m_threadStarted = false;
    if (m_thread->Create() != wxTHREAD_NO_ERROR)
        return wxMIDI_ERR_THREAD_CREATE;
    if (m_thread->Run() != wxTHREAD_NO_ERROR)
        return wxMIDI_ERR_THREAD_RUN;
    m_threadStarted = true;
    return wxMIDI_OK;
}
