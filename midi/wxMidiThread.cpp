#include "midi/wxMidiThread.h"

#include <algorithm>

wxMidiThread::wxMidiThread(wxMidiInDevice* device, wxEvtHandler* window, long pollMs,
                           std::shared_ptr<wxMidiDoorbell> doorbell)
    : wxThread(wxTHREAD_JOINABLE), m_device(device), m_window(window),
      m_pollInterval(pollMs > 0 ? (unsigned long)pollMs : 0), m_doorbell(std::move(doorbell)),
      m_eventPending(false), m_relay(*this)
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

bool wxMidiThread::WaitForNextPoll()
{
    m_waitedLong = m_doorbell->IsLive() && !m_doorbellMissed && !m_lookAgainSoon;
    return m_doorbell->Wait(m_waitedLong ? std::max(m_doorbell->LiveFallbackMs(), m_pollInterval)
                                         : m_pollInterval);
}

void wxMidiThread::OnDelete()
{
    m_doorbell->Ring();
}

wxThread::ExitCode wxMidiThread::Entry()
{
    // So that a look at the process's threads (top -H, /proc) tells this
    // one's wake-ups from the toolkit's.
    SetNameForCurrent("palisar-midi");
    try
    {
        // The first poll comes at once, as after a ring.
        bool rang = true;
        while (!TestDestroy())
        {
            // Input is taken every poll, whatever the GUI thread is doing,
            // so the system's queue never fills while the program runs. The
            // window gets one event at a time: a new one only once it has
            // handled the last, so its timers and paints always get their
            // turn in between.
            bool tookInput = false;
            const bool waiting = m_device->Pump(&tookInput);
            if (waiting && m_window && !m_eventPending.exchange(true))
                wxQueueEvent(&m_relay, new wxThreadEvent(wxEVT_THREAD));
            // A ring that found nothing new: the sequencer hands an event to
            // its subscribers one after the other, so the doorbell may ring
            // before PortMidi has it. One short wait, then a look again.
            m_lookAgainSoon = rang && !tookInput;
            // While an event is on its way or being handled, the thread
            // looks again at its short poll, as it always did: input the
            // handler leaves (more than it takes at once, or what came while
            // it ran) is posted then, not after the doorbell's long wait.
            // Not at once either: an event posted the moment the last was
            // handled would be handled in the same pass of the toolkit's
            // queue, ahead of its timers and paints.
            if (m_eventPending)
                m_lookAgainSoon = true;
            // Input the doorbell did not announce: it cannot be trusted
            // with the long wait until it rings again.
            if (rang)
                m_doorbellMissed = false;
            else if (m_waitedLong && tookInput)
            {
                m_doorbellMissed = true;
                m_doorbell->NoteMiss();
            }
            rang = WaitForNextPoll();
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
    if (!m_doorbell)
        m_doorbell = std::make_shared<wxMidiDoorbell>();
    m_thread = new wxMidiThread(this, window, pollMs, m_doorbell);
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
