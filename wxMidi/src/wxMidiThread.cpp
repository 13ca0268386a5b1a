#include "wxMidiThread.h"

wxMidiThread::wxMidiThread(wxMidiInDevice* device, wxEvtHandler* window, long pollMs)
    : wxThread(wxTHREAD_JOINABLE), m_device(device), m_window(window),
      m_pollInterval(pollMs > 0 ? (unsigned long)pollMs : 0), m_eventPending(false), m_relay(*this)
{}

wxMidiThread::Relay::Relay(wxMidiThread& thread) : m_thread(thread)
{
    Bind(wxEVT_THREAD, &Relay::OnPosted, this);
}

void wxMidiThread::Relay::OnPosted(wxThreadEvent&)
{
    // Cleared however the handler ends, or no event would ever come again.
    struct Handled
    {
        std::atomic<bool>& pending;
        ~Handled() { pending = false; }
    } handled{m_thread.m_eventPending};
    wxCommandEvent event(wxEVT_MIDI_PENDING, 0);
    m_thread.m_window->SafelyProcessEvent(event);
}

void wxMidiThread::WaitForNextPoll()
{
    Sleep(m_pollInterval);
}

wxThread::ExitCode wxMidiThread::Entry()
{
    try
    {
        while (!TestDestroy())
        {
            // Input is taken every poll, whatever the GUI thread is doing,
            // so the system's queue never fills while the program runs. The
            // window gets one event at a time: a new one only once it has
            // handled the last, so its timers and paints always get their
            // turn in between.
            const bool waiting = m_device->Pump();
            if (waiting && m_window && !m_eventPending.exchange(true))
                wxQueueEvent(&m_relay, new wxThreadEvent(wxEVT_THREAD));
            WaitForNextPoll();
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
    // Set before the thread runs: from now on only it takes input from
    // the stream.
    m_threadStarted = true;
    if (m_thread->Run() != wxTHREAD_NO_ERROR)
    {
        m_threadStarted = false;
        return wxMIDI_ERR_THREAD_RUN;
    }
    return wxMIDI_OK;
}
