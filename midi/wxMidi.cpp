#include "midi/wxMidi.h"

#include <algorithm>
#include <cstring>

#include <wx/intl.h>
#include <wx/thread.h>

wxDEFINE_EVENT(wxEVT_MIDI_PENDING, wxCommandEvent);

namespace
{

constexpr int kSysExBufferStep = 4096;
// Events read from PortMidi in one go, at least; Open makes it the size of
// PortMidi's own buffer.
constexpr long kSmallestBatch = 256;
// Events waiting for the reader, at most: 512 KiB, minutes of a busy cable.
constexpr size_t kMostWaiting = size_t(1) << 16;

constexpr wxByte kSysExStart = 0xF0;
constexpr wxByte kSysExEnd = 0xF7;
constexpr wxByte kTimingClock = 0xF8;

bool IsStatusByte(wxByte b)
{
    return (b & 0x80) != 0;
}

struct ErrorText
{
    wxMidiResult code;
    const char* text;
};

// The open quotes of four PortMidi texts are grave accents; translation
// catalogues are keyed on these exact strings.
const ErrorText kErrorTexts[] = {
    {wxMIDI_ERR_HOST, wxTRANSLATE("PortMidi: `Host error'")},
    {wxMIDI_ERR_INVALID_DEVICE_ID, wxTRANSLATE("PortMidi: `Invalid device ID'")},
    {wxMIDI_ERR_NO_MEMORY, wxTRANSLATE("PortMidi: `Insufficient memory'")},
    {wxMIDI_ERR_BUFFER_TOO_SMALL, wxTRANSLATE("PortMidi: 'Buffer too small'")},
    {wxMIDI_ERR_BUFFER_OVERFLOW, wxTRANSLATE("PortMidi: 'Buffer overflow'")},
    {wxMIDI_ERR_BAD_POINTER, wxTRANSLATE("PortMidi: `Bad pointer'")},
    {wxMIDI_ERR_BAD_DATA, wxTRANSLATE("PortMidi: 'Invalid MIDI message Data'")},
    {wxMIDI_ERR_INTERNAL, wxTRANSLATE("PortMidi: 'Internal PortMidi Error'")},
    {wxMIDI_ERR_BUFFER_MAX_SIZE,
     wxTRANSLATE("PortMidi: 'Buffer is already as large as it can be'")},
    {wxMIDI_ERR_ALREADY_LISTENING, wxTRANSLATE("wxMidi: 'Already lisening!'")},
    {wxMIDI_ERR_THREAD_CREATE, wxTRANSLATE("wxMidi: 'Error while creating the thread object'")},
    {wxMIDI_ERR_THREAD_RUN, wxTRANSLATE("wxMidi: 'Error while starting the thread execution'")},
    {wxMIDI_ERR_SYSEX_START, wxTRANSLATE("wxMidi. 'Bad sysex msg: It does not start with 0xF0'")},
    {wxMIDI_ERR_NO_DATA, wxTRANSLATE("wxMidi. 'There are no MIDI messages pending to be read'")},
    {wxMIDI_ERR_SYSEX_TIMEOUT, wxTRANSLATE("wxMidi: Timeout while receiving a SysEx message")},
};

const char kNoErrorText[] = "wxMidi: 'No error'";
const char kIllegalErrorText[] = wxTRANSLATE("wxMidi: 'Illegal error number'");
const char kNoDeviceText[] = wxTRANSLATE("Error: Device not properly created");

}  // namespace

// ---------------------------------------------------------------------------
// Messages

wxMidiShortMessage::wxMidiShortMessage(wxByte status, wxByte data1, wxByte data2)
    : wxMidiMessage(wxMIDI_KIND_SHORT)
{
    m_event.message = Pm_Message(status, data1, data2);
    m_event.timestamp = 0;
}

wxMidiShortMessage::wxMidiShortMessage(const PmEvent& event) : wxMidiMessage(wxMIDI_KIND_SHORT)
{
    m_event.message = event.message & 0x00FFFFFF;
    m_event.timestamp = event.timestamp;
}

wxMidiSysExMessage::wxMidiSysExMessage()
    : wxMidiMessage(wxMIDI_KIND_SYSEX), m_bytes(nullptr), m_timestamp(0), m_error(wxMIDI_OK),
      m_length(0)
{}

wxMidiSysExMessage::wxMidiSysExMessage(const wxByte* bytes, int length, PmTimestamp timestamp)
    : wxMidiSysExMessage()
{
    m_timestamp = timestamp;
    if (!bytes)
    {
        m_error = wxMIDI_ERR_BAD_POINTER;
        return;
    }
    if (length < 1 || bytes[0] != kSysExStart)
    {
        m_error = wxMIDI_ERR_SYSEX_START;
        return;
    }
    // The search stops at `length`: an unterminated array is refused rather
    // than read beyond its end.
    const void* end = std::memchr(bytes + 1, kSysExEnd, size_t(length - 1));
    if (!end)
    {
        m_error = wxMIDI_ERR_BAD_DATA;
        return;
    }
    m_length = int(static_cast<const wxByte*>(end) - bytes) + 1;
    m_bytes = new wxByte[m_length];
    std::memcpy(m_bytes, bytes, size_t(m_length));
}

wxMidiSysExMessage::~wxMidiSysExMessage()
{
    delete[] m_bytes;
}

wxByte wxMidiSysExMessage::GetStatus() const
{
    return m_bytes && m_length > 0 ? m_bytes[0] : 0;
}

void wxMidiSysExMessage::Adopt(wxByte* bytes, int length)
{
    delete[] m_bytes;
    m_bytes = bytes;
    m_length = length;
}

// ---------------------------------------------------------------------------
// Context

wxMidiContext* wxMidiContext::GetInstance()
{
    static wxMidiContext* instance = nullptr;
    if (!instance)
    {
        instance = new wxMidiContext;
        // PortTime first: streams opened without a time procedure use it.
        Pt_Start(1, nullptr, nullptr);
        Pm_Initialize();
    }
    return instance;
}

int wxMidiContext::CountDevices()
{
    return Pm_CountDevices();
}

wxString wxMidiContext::GetErrorText(wxMidiResult errnum)
{
    // "No error" is shown as is, whatever the language.
    if (errnum == wxMIDI_OK)
        return kNoErrorText;
    for (const ErrorText& entry : kErrorTexts)
    {
        if (entry.code == errnum)
            return wxGetTranslation(entry.text);
    }
    return wxGetTranslation(kIllegalErrorText);
}

wxString wxMidiContext::GetHostErrorText()
{
    char text[1000];
    text[0] = '\0';
    Pm_GetHostErrorText(text, sizeof text);
    text[sizeof text - 1] = '\0';
    wxString result = wxString::FromUTF8(text);
    if (result.empty() && text[0] != '\0')
        result = wxString::From8BitData(text);
    return result;
}

int wxMidiContext::GetTime()
{
    return Pt_Time();
}

wxMidiResult wxMidiContext::Terminate()
{
    Pt_Stop();
    return Pm_Terminate();
}

wxMidiResult wxMidiContext::Restart()
{
    const wxMidiResult stopped = Pm_Terminate();
    const wxMidiResult started = Pm_Initialize();
    return stopped != wxMIDI_OK ? stopped : started;
}

// ---------------------------------------------------------------------------
// Devices

wxMidiDevice::wxMidiDevice(PmDeviceID id)
    : m_id(id >= Pm_CountDevices() ? 0 : id), m_info(nullptr), m_stream(nullptr)
{
    m_info = Pm_GetDeviceInfo(m_id);
}

wxString wxMidiDevice::DeviceName() const
{
    if (!m_info)
        return wxGetTranslation(kNoDeviceText);
    return m_info->name ? wxString::FromUTF8(m_info->name) : wxString();
}

wxString wxMidiDevice::InterfaceName() const
{
    if (!m_info)
        return wxGetTranslation(kNoDeviceText);
    return m_info->interf ? wxString::FromUTF8(m_info->interf) : wxString();
}

bool wxMidiDevice::IsInput() const
{
    return m_info && m_info->input;
}

bool wxMidiDevice::IsOutput() const
{
    return m_info && m_info->output;
}

wxMidiResult wxMidiDevice::Close()
{
    wxMidiResult result = Pm_Close(m_stream);
    // PortMidi frees the stream once it is closed; keeping the handle
    // would hand a dangling pointer to the next call.
    if (result == wxMIDI_OK)
        m_stream = nullptr;
    return result;
}

int wxMidiDevice::HasHostError() const
{
    return Pm_HasHostError(m_stream) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Output device

wxMidiOutDevice::wxMidiOutDevice(PmDeviceID id) : wxMidiDevice(id) {}

wxMidiResult wxMidiOutDevice::Open(PmTimestamp latency, void* driverInfo)
{
    PortMidiStream* stream = nullptr;
    wxMidiResult result = Pm_OpenOutput(&stream, m_id, driverInfo, 0, nullptr, nullptr, latency);
    // A failed second Open must not lose the stream that is already open.
    if (result == wxMIDI_OK)
        m_stream = stream;
    return result;
}

wxMidiResult wxMidiOutDevice::Write(wxMidiShortMessage* msg)
{
    if (!msg)
        return wxMIDI_ERR_BAD_POINTER;
    PmEvent event = msg->GetEvent();
    return Pm_Write(m_stream, &event, 1);
}

wxMidiResult wxMidiOutDevice::Write(wxMidiSysExMessage* msg)
{
    if (!msg)
        return wxMIDI_ERR_BAD_POINTER;
    if (msg->GetError() != wxMIDI_OK)
        return msg->GetError();
    return Pm_WriteSysEx(m_stream, msg->GetTimestamp(), msg->GetBytes());
}

wxMidiResult wxMidiOutDevice::Write(wxByte* bytes, PmTimestamp timestamp)
{
    return Pm_WriteSysEx(m_stream, timestamp, bytes);
}

wxMidiResult wxMidiOutDevice::Write(PmEvent* events, long count)
{
    return Pm_Write(m_stream, events, int32_t(count));
}

wxMidiResult wxMidiOutDevice::NoteOff(int channel, int note, int velocity)
{
    wxMidiShortMessage msg(wxByte(0x80 + channel), wxByte(note), wxByte(velocity));
    return Write(&msg);
}

wxMidiResult wxMidiOutDevice::NoteOn(int channel, int note, int velocity)
{
    wxMidiShortMessage msg(wxByte(0x90 + channel), wxByte(note), wxByte(velocity));
    return Write(&msg);
}

wxMidiResult wxMidiOutDevice::ProgramChange(int channel, int instrument)
{
    wxMidiShortMessage msg(wxByte(0xC0 + channel), wxByte(instrument), 0);
    return Write(&msg);
}

wxMidiResult wxMidiOutDevice::AllSoundOff()
{
    // Best effort on every channel: one refused write must not keep the
    // remaining channels sounding.
    for (int channel = 0; channel < 16; ++channel)
    {
        wxMidiShortMessage msg(wxByte(0xB0 + channel), 0x78, 0);
        Write(&msg);
    }
    return wxMIDI_OK;
}

wxMidiResult wxMidiOutDevice::Abort()
{
    return Pm_Abort(m_stream);
}

// ---------------------------------------------------------------------------
// Input device

wxMidiInDevice::wxMidiInDevice(PmDeviceID id, double timeoutSeconds)
    : wxMidiDevice(id), m_thread(nullptr), m_threadStarted(false), m_timeout(timeoutSeconds),
      m_capacity(0), m_buffer(nullptr), m_writePos(nullptr), m_assembling(false),
      m_startTimestamp(0), m_lastTimestamp(0), m_readAt(0), m_unread(false), m_lossesSeen(-1),
      m_dropped(0), m_overflows(0)
{}

wxMidiInDevice::~wxMidiInDevice()
{
    if (m_thread)
        StopListening();
    delete[] m_buffer;
}

wxMidiResult wxMidiInDevice::Open(void* driverInfo, long bufferSize)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    PortMidiStream* stream = nullptr;
    wxMidiResult result =
        Pm_OpenInput(&stream, m_id, driverInfo, int32_t(bufferSize), nullptr, nullptr);
    if (result == wxMIDI_OK)
    {
        m_stream = stream;
        // One read takes all PortMidi holds: a drain of the system's queue
        // then never lands behind events left from the one before, which
        // keeps a place where input was lost between two reads.
        m_batch.resize(size_t(std::max(bufferSize, long(kSmallestBatch))));
    }
    return result;
}

wxMidiResult wxMidiInDevice::Close()
{
    if (m_thread)
        StopListening();
    std::lock_guard<std::mutex> lock(m_streamLock);
    return wxMidiDevice::Close();
}

int wxMidiInDevice::ReadStream(PmEvent* buffer, int32_t length)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_Read(m_stream, buffer, length);
}

wxMidiResult wxMidiInDevice::Read(PmEvent* buffer, long* count)
{
    if (!count)
        return wxMIDI_ERR_BAD_POINTER;
    int result = ReadStream(buffer, int32_t(*count));
    if (result < 0)
        return result;
    *count = result;
    return wxMIDI_OK;
}

int wxMidiInDevice::Poll()
{
    if (m_readAt < m_reading.size())
        return 1;
    {
        std::lock_guard<std::mutex> lock(m_inboxLock);
        if (!m_inbox.empty())
            return 1;
    }
    // While listening, the thread takes the input; a poll here would only
    // race it for the system's queue.
    if (m_threadStarted)
        return 0;
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_Poll(m_stream);
}

wxMidiResult wxMidiInDevice::Flush()
{
    DiscardAssembly();
    m_reading.clear();
    m_readAt = 0;
    m_unread = false;
    {
        std::lock_guard<std::mutex> lock(m_inboxLock);
        m_inbox.clear();
    }
    // Stops on an error as well as on an empty queue: a stream that keeps
    // failing would otherwise hold the caller here for good.
    for (;;)
    {
        int pending;
        {
            std::lock_guard<std::mutex> lock(m_streamLock);
            pending = Pm_Poll(m_stream);
        }
        if (pending <= 0)
            break;
        PmEvent event;
        if (ReadStream(&event, 1) <= 0)
            break;
    }
    return wxMIDI_OK;
}

wxMidiResult wxMidiInDevice::SetFilter(long filters)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_SetFilter(m_stream, int32_t(filters));
}

wxMidiResult wxMidiInDevice::SetChannelMask(long mask)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_SetChannelMask(m_stream, int(mask));
}

wxMidiInputLosses wxMidiInDevice::GetLosses() const
{
    wxMidiInputLosses losses;
    losses.dropped = m_dropped;
    losses.overflows = m_overflows.load();
    return losses;
}

bool wxMidiInDevice::Pump(bool* tookInput)
{
    if (tookInput)
        *tookInput = false;
    if (m_lossCounter && m_lossesSeen < 0)
        m_lossesSeen = m_lossCounter();
    if (m_batch.empty())
        m_batch.resize(kSmallestBatch);
    for (;;)
    {
        const int count = ReadStream(m_batch.data(), int32_t(m_batch.size()));
        if (count != 0 && tookInput)
            *tookInput = true;
        if (count < 0)
        {
            if (count == wxMIDI_ERR_BUFFER_OVERFLOW)
                ++m_overflows;
            // A stream that keeps failing says so once until it is read.
            std::lock_guard<std::mutex> lock(m_inboxLock);
            if (m_inbox.empty() || m_inbox.back().error != count)
                m_inbox.push_back({PmEvent(), count});
            break;
        }
        if (count == 0)
            break;
        Deliver(m_batch.data(), count);
        if (size_t(count) < m_batch.size())
            break;
    }
    return InputWaiting();
}

bool wxMidiInDevice::InputWaiting()
{
    if (m_unread.load(std::memory_order_relaxed))
        return true;
    std::lock_guard<std::mutex> lock(m_inboxLock);
    return !m_inbox.empty();
}

void wxMidiInDevice::Deliver(const PmEvent* events, int count)
{
    // PortMidi drains the system's queue first thing in every read, and a
    // queue that overflowed is emptied by the read that finds it so and
    // ends that drain: whatever the system failed to deliver lies just
    // before this batch or, when it failed since this batch was drained,
    // just after it. Both places are marked; never inside a batch.
    bool lost = false;
    if (m_lossCounter)
    {
        const long long seen = m_lossCounter();
        if (seen >= 0)
        {
            lost = m_lossesSeen >= 0 && seen > m_lossesSeen;
            // A count that went down belongs to a new client: start from it.
            m_lossesSeen = seen;
        }
    }
    const Entry gap = {PmEvent(), wxMIDI_ERR_BUFFER_OVERFLOW};

    std::lock_guard<std::mutex> lock(m_inboxLock);
    if (lost)
    {
        ++m_overflows;
        m_inbox.push_back(gap);
    }
    // A reader that stopped reading must not make memory grow without end:
    // what does not fit is lost, and marked so.
    const size_t room = m_inbox.size() < kMostWaiting ? kMostWaiting - m_inbox.size() : 0;
    const size_t taken = std::min(room, size_t(count));
    for (size_t i = 0; i < taken; ++i)
        m_inbox.push_back({events[i], wxMIDI_OK});
    if (taken < size_t(count))
    {
        if (m_inbox.empty() || m_inbox.back().error != wxMIDI_ERR_BUFFER_OVERFLOW)
        {
            ++m_overflows;
            m_inbox.push_back(gap);
        }
    }
    else if (lost)
    {
        m_inbox.push_back(gap);
    }
}

bool wxMidiInDevice::TakeEntry(Entry* entry)
{
    if (m_readAt == m_reading.size())
    {
        m_reading.clear();
        m_readAt = 0;
        if (!m_threadStarted)
            Pump();
        std::lock_guard<std::mutex> lock(m_inboxLock);
        m_reading.swap(m_inbox);
    }
    if (m_readAt == m_reading.size())
    {
        m_unread.store(false, std::memory_order_relaxed);
        return false;
    }
    *entry = m_reading[m_readAt++];
    m_unread.store(m_readAt < m_reading.size(), std::memory_order_relaxed);
    return true;
}

void wxMidiInDevice::PutBack()
{
    --m_readAt;
    m_unread.store(true, std::memory_order_relaxed);
}

void wxMidiInDevice::DiscardAssembly()
{
    delete[] m_buffer;
    m_buffer = nullptr;
    m_writePos = nullptr;
    m_capacity = 0;
    m_assembling = false;
}

void wxMidiInDevice::DropAssembly()
{
    if (!m_assembling)
        return;
    DiscardAssembly();
    ++m_dropped;
}

void wxMidiInDevice::StartAssembly(PmTimestamp timestamp)
{
    m_startTimestamp = timestamp;
    m_capacity = kSysExBufferStep;
    m_buffer = new wxByte[m_capacity];
    m_writePos = m_buffer;
    m_assembling = true;
}

bool wxMidiInDevice::ArrivedTooLate(PmTimestamp timestamp) const
{
    // Timestamps are taken as input arrives, so a reader that was held up
    // does not make a message late. One going backwards is not late.
    const double gapMs = double(int64_t(timestamp) - int64_t(m_lastTimestamp));
    return gapMs > m_timeout * 1000.0;
}

wxMidiInDevice::Appended wxMidiInDevice::AppendWord(PmMessage word, PmTimestamp timestamp)
{
    const int used = int(m_writePos - m_buffer);
    if (m_capacity - used < 4)
    {
        // Grow in whole steps and keep the bytes contiguous: the finished
        // buffer is handed to the message as it is.
        wxByte* grown = new wxByte[m_capacity + kSysExBufferStep];
        std::memcpy(grown, m_buffer, size_t(used));
        delete[] m_buffer;
        m_buffer = grown;
        m_writePos = grown + used;
        m_capacity += kSysExBufferStep;
    }
    uint32_t bits = uint32_t(word);
    for (int i = 0; i < 4; ++i, bits >>= 8)
    {
        const wxByte b = wxByte(bits & 0xFF);
        if (b == kSysExStart && m_writePos != m_buffer)
        {
            // A new message begins before the last one ended: the end of
            // that one was lost, and joining the two would make a message
            // nobody sent. It is given up; the new one starts here.
            ++m_dropped;
            m_writePos = m_buffer;
            m_startTimestamp = timestamp;
        }
        *m_writePos++ = b;
        // F7 ends the message; so does any other status byte except F0,
        // which then is the message's last byte.
        if (b == kSysExEnd || (IsStatusByte(b) && b != kSysExStart))
            return Appended::Complete;
    }
    return Appended::Incomplete;
}

wxMidiMessage* wxMidiInDevice::Finish(wxMidiResult* err)
{
    wxMidiSysExMessage* msg = new wxMidiSysExMessage;
    msg->SetTimestamp(m_startTimestamp);
    msg->Adopt(m_buffer, int(m_writePos - m_buffer));
    m_buffer = nullptr;
    m_writePos = nullptr;
    m_capacity = 0;
    m_assembling = false;
    *err = wxMIDI_OK;
    return msg;
}

wxMidiMessage* wxMidiInDevice::Read(wxMidiResult* errOut)
{
    wxMidiResult ignored;
    wxMidiResult* err = errOut ? errOut : &ignored;

    Entry entry;
    for (;;)
    {
        if (!TakeEntry(&entry))
        {
            // The rest of an unfinished message may still be on its way:
            // it stays for a later Read, and nobody waits for it here.
            *err = wxMIDI_ERR_NO_DATA;
            return nullptr;
        }
        if (entry.error != wxMIDI_OK)
        {
            // Input may be missing here: the rest of an open message would
            // be spliced onto whatever comes next.
            DropAssembly();
            *err = entry.error;
            return nullptr;
        }

        const PmEvent& event = entry.event;
        const wxByte first = wxByte(Pm_MessageStatus(event.message));
        if (m_assembling)
        {
            if (ArrivedTooLate(event.timestamp))
            {
                // Left open too long: whatever comes now is not its rest.
                DropAssembly();
            }
            else if (first == kTimingClock)
            {
                // Passed on ahead of the message, which stays under way.
                PmEvent clock = {kTimingClock, event.timestamp};
                *err = wxMIDI_OK;
                return new wxMidiShortMessage(clock);
            }
            else if (first == kSysExStart)
            {
                DropAssembly();
            }
            else if (IsStatusByte(first) && first != kSysExEnd)
            {
                // Another status byte ends the message and is read next.
                PutBack();
                return Finish(err);
            }
        }
        if (!m_assembling)
        {
            // The rest of a message that was given up, or an end with no
            // beginning: no message to deliver.
            if (!IsStatusByte(first) || first == kSysExEnd)
                continue;
            if (first != kSysExStart)
            {
                *err = wxMIDI_OK;
                return new wxMidiShortMessage(event);
            }
            StartAssembly(event.timestamp);
        }
        m_lastTimestamp = event.timestamp;
        if (AppendWord(event.message, event.timestamp) == Appended::Complete)
            return Finish(err);
    }
}

// ---------------------------------------------------------------------------
// Listening

// StartListening is in wxMidiThread.cpp.

wxMidiResult wxMidiInDevice::StopListening()
{
    if (!m_thread)
        return wxMIDI_OK;
    // A thread that never started has nothing to stop or join; only its
    // object is left to free.
    if (m_threadStarted)
        m_thread->Delete(nullptr, wxTHREAD_WAIT_YIELD);
    delete m_thread;
    m_thread = nullptr;
    m_threadStarted = false;
    return wxMIDI_OK;
}
