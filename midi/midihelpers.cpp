#include "midi/midihelpers.h"

#include "voice/Voice.h"

#include "midi/wxMidi.h"
#include "midi/wxMidiDoorbell.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

midiHelper g_midiHelper;

namespace
{

// Active sensing (FE) and timing clock (F8) arrive many times a second and
// carry nothing for us; PortMidi drops them before they are queued.
constexpr long InputFilter = PM_FILT_ACTIVE | PM_FILT_CLOCK;  // 0x4100
static_assert(InputFilter == 0x4100, "the input filter drops only FE and F8");

constexpr long InputBufferEvents = 4096;
constexpr double SysExTimeoutSeconds = 5.0;
constexpr unsigned LargestBuffer = 0xFFFF;  // the length field of a message code
constexpr int32_t NoMessage = -1;
constexpr int32_t SysExCode = 0x00F00000;

template <typename Wanted>
int FindDevice(const wxString& portName, Wanted wanted)
{
    if (portName.empty())
        return -2;
    const int count = wxMidiContext::GetInstance()->CountDevices();
    for (int number = 0; number < count; ++number)
    {
        const wxMidiDevice device(number);
        if (wanted(device) && device.DeviceName() == portName)
            return number;
    }
    return -1;
}

// The listening thread's fallback poll while the doorbell is live. Tests
// on a real sequencer set it very long: an alert that shows then can only
// have come through the doorbell.
unsigned long DoorbellFallbackMs()
{
    const char* text = std::getenv("PALISAR_TEST_DOORBELL_FALLBACK_MS");
    if (!text || !*text)
        return wxMidiDoorbell::kLiveFallbackMs;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    return *end == '\0' && ms > 0 ? ms : wxMidiDoorbell::kLiveFallbackMs;
}

// Says what was held back once its minute is over.
class LossReportTimer : public wxTimer
{
public:
    explicit LossReportTimer(midiHelper& helper) : m_helper(helper) {}
    void Notify() override { m_helper.ReportLosses(); }

private:
    midiHelper& m_helper;
};

}  // namespace

midiHelper::midiHelper()
    : inDevice(nullptr), outDevice(nullptr), midiSystem(nullptr), inputOpen(false),
      outputOpen(false), listening(false), buffer(nullptr), bufferSize(0), bufferAllocated(false),
      doorbell(std::make_shared<wxMidiDoorbell>(DoorbellFallbackMs()))
{
    // The destructor logs at process exit. Asking the log level here makes
    // the toolkit set up its log-level state now, so that state is destroyed
    // after this object and not before it.
    wxLog::IsLevelEnabled(wxLOG_Debug, wxString());
}

midiHelper::~midiHelper()
{
    wxLogDebug("Closing Input");
    if (inDevice)
    {
        if (listening)
        {
            wxLogDebug("Stopping Listening");
            inDevice->StopListening();
            listening = false;
        }
        inDevice->Close();
        delete inDevice;
        inDevice = nullptr;
    }

    wxLogDebug("Closing Output");
    if (outDevice)
    {
        outDevice->Close();
        delete outDevice;
        outDevice = nullptr;
    }

    if (bufferAllocated)
        delete[] buffer;
    buffer = nullptr;
    bufferAllocated = false;

    // A timer is freed only while the toolkit runs. One still here after
    // the toolkit has shut down is left alone: freeing it then is not
    // safe, and the process is ending.
    if (wxAppConsole::GetInstance())
        lossTimer.reset();
    else
        (void)lossTimer.release();
}

wxMidiContext* midiHelper::MidiSystem()
{
    if (!midiSystem)
        midiSystem = wxMidiContext::GetInstance();
    return midiSystem;
}

int midiHelper::FindInputDevice(const wxString& portName)
{
    return FindDevice(portName, [](const wxMidiDevice& d) { return d.IsInput(); });
}

int midiHelper::FindOutputDevice(const wxString& portName)
{
    return FindDevice(portName, [](const wxMidiDevice& d) { return d.IsOutput(); });
}

std::vector<wxString> midiHelper::InputDeviceNames()
{
    std::vector<wxString> names;
    const int count = wxMidiContext::GetInstance()->CountDevices();
    for (int number = 0; number < count; ++number)
    {
        const wxMidiDevice device(number);
        if (device.IsInput())
            names.push_back(device.DeviceName());
    }
    return names;
}

void midiHelper::OpenInputPort(wxString portName)
{
    wxLogDebug("Opening MIDI Input Port");

    // A second open replaces the first device rather than leaking it with
    // its stream (and perhaps its listening thread) still running.
    CloseInputPort();

    const int number = FindInputDevice(portName);
    if (number < 0)
    {
        wxLogDebug("Could not find MIDI In Port");
        return;
    }

    inDevice = new wxMidiInDevice(number, SysExTimeoutSeconds);
    inDevice->SetLossCounter(lossCounter);
    inDevice->SetDoorbell(doorbell);
    if (inDevice->Open(nullptr, InputBufferEvents) != wxMIDI_OK)
    {
        wxLogDebug("Error opening MIDI In Port");
        return;
    }

    const wxMidiResult filterResult = inDevice->SetFilter(InputFilter);
    wxLogDebug("Setting filter to: %x", static_cast<unsigned>(InputFilter));
    wxLogDebug("Filter should be: %x", static_cast<unsigned>(InputFilter));
    if (filterResult != wxMIDI_OK)
        wxLogDebug("Error setting MIDI filter");

    // Whatever arrived before the filter was set may include clock and
    // active sensing; start from an empty queue.
    inDevice->Flush();
    inputOpen = true;
}

void midiHelper::CloseInputPort()
{
    TakeLosses();
    droppedSeen = 0;
    overflowsSeen = 0;
    if (inDevice)
    {
        if (listening)
            inDevice->StopListening();
        inDevice->Close();
        delete inDevice;
    }
    inDevice = nullptr;
    inputOpen = false;
    listening = false;
    // Live again only once its ringer follows the next port opened.
    doorbell->SetLive(false);
}

bool midiHelper::RescanPorts()
{
    if (inputOpen || outputOpen)
        return false;
    // Device objects that never opened still point into the device list
    // that the restart frees.
    CloseInputPort();
    delete outDevice;
    outDevice = nullptr;
    return MidiSystem()->Restart() == wxMIDI_OK;
}

void midiHelper::OpenOutputPort(wxString portName)
{
    wxLogDebug("Opening MIDI Output Port");

    CloseOutputPort();

    const int number = FindOutputDevice(portName);
    if (number < 0)
    {
        wxLogDebug("Could not find MIDI Out Port");
        return;
    }

    outDevice = new wxMidiOutDevice(number);
    if (outDevice->Open(0, nullptr) != wxMIDI_OK)
    {
        wxLogDebug("Error opening MIDI Out Port");
        return;
    }
    outputOpen = true;
}

void midiHelper::CloseOutputPort()
{
    if (outDevice)
    {
        outDevice->Close();
        delete outDevice;
    }
    outDevice = nullptr;
    outputOpen = false;
}

void midiHelper::SetBufferSize(unsigned size)
{
    if (bufferAllocated)
        delete[] buffer;
    buffer = nullptr;

    if (size <= LargestBuffer)
    {
        buffer = new unsigned char[size];
        bufferSize = size;
        bufferAllocated = true;
    }
    else
    {
        bufferSize = 0;
        bufferAllocated = false;
    }
}

unsigned char* midiHelper::GetBuffer() const
{
    return bufferAllocated ? buffer : nullptr;
}

void midiHelper::StopListening()
{
    wxLogDebug("Midi Function - Stop Listening");
    // Nothing is read after this that could want a later report.
    lossTimer.reset();
    if (!listening)
        return;
    if (inDevice->StopListening() != wxMIDI_OK)
        wxLogDebug("Error stopping MIDI Listening");
    listening = false;
}

void midiHelper::SetInputLossCounter(std::function<long long()> counter)
{
    lossCounter = std::move(counter);
}

void midiHelper::TakeLosses()
{
    if (!inDevice)
        return;
    const wxMidiInputLosses losses = inDevice->GetLosses();
    droppedTotal += losses.dropped - droppedSeen;
    overflowsTotal += losses.overflows - overflowsSeen;
    droppedSeen = losses.dropped;
    overflowsSeen = losses.overflows;
}

void midiHelper::ReportLosses()
{
    TakeLosses();
    const auto now = MidiLossReport::Clock::now();
    if (const std::optional<std::string> line =
            lossReport.Update(droppedTotal, overflowsTotal, now))
    {
        // Standard error, not the toolkit's log, as for the port's status:
        // a terminal or the session's journal shows it.
        Say(*line);
    }
    const std::optional<MidiLossReport::Clock::time_point> due = lossReport.DueAt();
    if (!due)
        return;
    if (!lossTimer)
        lossTimer = std::make_unique<LossReportTimer>(*this);
    if (!lossTimer->IsRunning())
    {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now);
        lossTimer->StartOnce(int(std::max<long long>(wait.count(), 1)));
    }
}

int32_t midiHelper::GetNextMessage()
{
    if (!inputOpen)
        return NoMessage;

    // Whatever this call dropped is counted and, when due, said.
    struct ReportOnReturn
    {
        midiHelper& helper;
        ~ReportOnReturn() { helper.ReportLosses(); }
    } report{*this};

    int32_t result = NoMessage;
    bool accepted = false;
    // A poll error counts as pending: the Read then takes the error (a
    // buffer overflow, say) off the stream and the next call goes on with
    // the messages behind it. A Read that finds only part of a message
    // returns at once; its rest comes with a later event.
    while (!accepted && inDevice->Poll() != 0)
    {
        wxMidiResult error = wxMIDI_OK;
        wxMidiMessage* message = inDevice->Read(&error);
        wxLogDebug("Midi Message received");
        if (error != wxMIDI_OK || message == nullptr)
        {
            delete message;
            return NoMessage;
        }

        if (message->GetKind() == wxMIDI_KIND_SHORT)
        {
            wxLogDebug("Midi Message is short message");
            const auto* shortMessage = static_cast<const wxMidiShortMessage*>(message);
            result = (int32_t(shortMessage->GetStatus()) << 16) |
                     (int32_t(shortMessage->GetData1()) << 8) | int32_t(shortMessage->GetData2());
            accepted = true;
        }
        else if (message->GetKind() == wxMIDI_KIND_SYSEX)
        {
            wxLogDebug("Midi Message is Sysex");
            const auto* sysEx = static_cast<const wxMidiSysExMessage*>(message);
            const int length = sysEx->GetLength();
            wxLogDebug("SysexMessage Length: %d - Buffer is %d", length,
                       static_cast<int>(bufferSize));
            // A message that does not fit is dropped whole: a truncated
            // alert would show the wrong text.
            if (bufferAllocated && length >= 0 && static_cast<unsigned>(length) <= bufferSize)
            {
                if (length > 0)
                    std::memcpy(buffer, sysEx->GetBytes(), static_cast<size_t>(length));
                result = SysExCode + length;
                accepted = true;
            }
        }
        delete message;
    }
    return result;
}

void midiHelper::SendMessage(unsigned char status, unsigned char data1, unsigned char data2)
{
    wxMidiShortMessage message(status, data1, data2);
    if (!outputOpen)
        return;
    if (outDevice->Write(&message) != wxMIDI_OK)
        wxLogDebug("Error sending MIDI message");
}

bool midiHelper::SendSysEx(const std::vector<unsigned char>& bytes)
{
    if (!outputOpen || bytes.empty())
        return false;
    wxMidiSysExMessage message(bytes.data(), static_cast<int>(bytes.size()), 0);
    if (outDevice->Write(&message) != wxMIDI_OK)
    {
        wxLogDebug("Error sending MIDI message");
        return false;
    }
    return true;
}
