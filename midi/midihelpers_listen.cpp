// midiHelper::ListenNow, apart from the rest of the helper: starting the
// listening thread links the thread and its wxCommandEvent, which live in the
// GUI library. A program that only sends (palisar-send) never calls it, so it
// links without that library.
#include "midi/midihelpers.h"

#include "midi/wxMidi.h"
#include "midi/wxMidiDoorbell.h"

#include <wx/log.h>

namespace
{

constexpr long ListenPollMs = 20;

}  // namespace

void midiHelper::ListenNow(wxEvtHandler* owner)
{
    if (!inputOpen)
        return;

    // On failure `listening` keeps its value: if a thread is already
    // running it must still be stopped later.
    if (inDevice->StartListening(owner, ListenPollMs) != wxMIDI_OK)
    {
        wxLogDebug("Error starting MIDI Listening");
        return;
    }
    wxLogDebug("Starting MIDI Listening");
    SayHowInputWakes();
    listening = true;
}

void midiHelper::SayHowInputWakes() const
{
    if (doorbell->IsLive())
        wxLogDebug("MIDI input rings the listening thread; fallback poll every %lu ms",
                   doorbell->LiveFallbackMs());
    else
        wxLogDebug("MIDI input is polled every %ld ms", ListenPollMs);
}
