/*
 * Wraps PortMidi in devices, messages and one shared context. Getting the context first matters,
 * since that starts PortTime and PortMidi, on which the devices depend. Output calls pack their
 * arguments into PortMidi events and write them straight to the stream. Input is pulled: Read
 * takes events one at a time and either returns a short message or gathers the four-byte pieces of
 * a System-Exclusive message in a buffer that belongs to the device. That buffer, and one event
 * held back, outlive a single Read, so a message cut short by a timeout or a clock can be
 * continued by the next call.
 */
#include "wxMidi.h"

#include <cstring>

#include <wx/intl.h>
#include <wx/thread.h>

wxDEFINE_EVENT(wxEVT_MIDI_PENDING, wxCommandEvent);

namespace
{

// The assembly buffer starts at this size and grows by it. Each event brings four bytes, so 1024
// events fill the first step and the 1025th enlarges the buffer to 8192 bytes.
constexpr int kSysExBufferStep = 4096;

constexpr wxByte kSysExStart = 0xF0;
constexpr wxByte kSysExEnd = 0xF7;
// A clock may arrive in the middle of a System-Exclusive message without ending it, which is why
// Read treats it apart from the other status bytes.
constexpr wxByte kTimingClock = 0xF8;

// Bit 7 tells status from data: 0x7F is data, 0x80 is a status. F0 and F7 count as status bytes
// too, so callers test for those separately.
bool IsStatusByte(wxByte b)
{
    return (b & 0x80) != 0;
}

// Pairs a result code with its untranslated text. wxTRANSLATE only marks the string for the
// catalogues; the lookup happens in GetErrorText, so a language chosen at run time is respected.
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
    // The status goes into the lowest byte: 0x90, 0x3C, 0x64 becomes 0x00643C90.
    m_event.message = Pm_Message(status, data1, data2);
    m_event.timestamp = 0;
}

wxMidiShortMessage::wxMidiShortMessage(const PmEvent& event) : wxMidiMessage(wxMIDI_KIND_SHORT)
{
    m_event.message = event.message & 0x00FFFFFF;
    m_event.timestamp = event.timestamp;
}

// The state both other ways of making a message start from: the copying constructor delegates
// here, and Finish fills such an object through Adopt.
wxMidiSysExMessage::wxMidiSysExMessage()
    : wxMidiMessage(wxMIDI_KIND_SYSEX), m_bytes(nullptr), m_timestamp(0), m_error(wxMIDI_OK),
      m_length(0)
{}

// Delegating first means that every early return below leaves a null pointer and length 0 beside
// the error, which the destructor can handle.
wxMidiSysExMessage::wxMidiSysExMessage(const wxByte* bytes, int length, PmTimestamp timestamp)
    : wxMidiSysExMessage()
{
    m_timestamp = timestamp;
    if (!bytes)
    {
        m_error = wxMIDI_ERR_BAD_POINTER;
        return;
    }
    // The length is tested first, so bytes[0] is not read from an empty array. A lone F0 passes
    // here and is refused below, because no F7 follows it.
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
    // The F7 is counted: for F0 7E 7F F7 the end lies at offset 3 and the length is 4. Anything
    // after the first F7 is left out.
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

// The buffer must come from new[], as it is released with delete[]. `length` is the number of
// bytes in use, which may be less than was allocated.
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
    // Reached for a number that is not in the table.
    return wxGetTranslation(kIllegalErrorText);
}

wxString wxMidiContext::GetHostErrorText()
{
    char text[1000];
    // Start and end are both terminated by hand, so the text reads as empty if nothing is written
    // and stays bounded if the buffer is filled.
    text[0] = '\0';
    Pm_GetHostErrorText(text, sizeof text);
    text[sizeof text - 1] = '\0';
    // FromUTF8 yields an empty string for bytes that are not valid UTF-8. An empty result from a
    // text that is not empty therefore means another encoding, and the bytes are then taken one by
    // one.
    wxString result = wxString::FromUTF8(text);
    if (result.empty() && text[0] != '\0')
        result = wxString::From8BitData(text);
    return result;
}

int wxMidiContext::GetTime()
{
    return Pt_Time();
}

// The context object stays in place, so a later GetInstance returns it without starting PortTime
// or PortMidi again.
wxMidiResult wxMidiContext::Terminate()
{
    Pt_Stop();
    return Pm_Terminate();
}

wxMidiResult wxMidiContext::Restart()
{
    const wxMidiResult stopped = Pm_Terminate();
    const wxMidiResult started = Pm_Initialize();
    // PortMidi is started even when stopping it failed; the earlier failure is the one reported.
    return stopped != wxMIDI_OK ? stopped : started;
}

// ---------------------------------------------------------------------------
// Devices

wxMidiDevice::wxMidiDevice(PmDeviceID id)
    : m_id(id >= Pm_CountDevices() ? 0 : id), m_info(nullptr), m_stream(nullptr)
{
    // With three devices, id 3 or higher has become 0 by now, while -1 is passed on and gives no
    // info. The info is also null when there are no devices, so the methods below test it before
    // use.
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
    // After a failure the handle is kept, so the device still refers to its stream.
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
    // The null time procedure leaves timing to PortTime, so the context must have been obtained
    // before a stream is opened.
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
    // Pm_Write takes an array of events, so the message's event is copied to a local that serves
    // as an array of one.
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

// Channels run from 0 to 15 and are not checked: channel 2 gives status 0x82, but 16 would give
// 0x90, a note-on for channel 0.
wxMidiResult wxMidiOutDevice::NoteOff(int channel, int note, int velocity)
{
    wxMidiShortMessage msg(wxByte(0x80 + channel), wxByte(note), wxByte(velocity));
    return Write(&msg);
}

// The channel is added to the status as in NoteOff. By MIDI convention a velocity of 0 acts as a
// note-off.
wxMidiResult wxMidiOutDevice::NoteOn(int channel, int note, int velocity)
{
    wxMidiShortMessage msg(wxByte(0x90 + channel), wxByte(note), wxByte(velocity));
    return Write(&msg);
}

wxMidiResult wxMidiOutDevice::ProgramChange(int channel, int instrument)
{
    // A program change has a single data byte, so the second is filled with 0.
    wxMidiShortMessage msg(wxByte(0xC0 + channel), wxByte(instrument), 0);
    return Write(&msg);
}

wxMidiResult wxMidiOutDevice::AllSoundOff()
{
    // Best effort on every channel: one refused write must not keep the
    // remaining channels sounding.
    for (int channel = 0; channel < 16; ++channel)
    {
        // 0xB0 is a control change, so the loop sends statuses 0xB0 to 0xBF, each with controller
        // 0x78 and value 0.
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
    : wxMidiDevice(id), m_thread(nullptr), m_threadStarted(false), m_useWallClock(true),
      m_clockStart(0), m_timeout(timeoutSeconds), m_emptyReads(0), m_capacity(0), m_buffer(nullptr),
      m_writePos(nullptr), m_assembling(false), m_startTimestamp(0), m_pending(false),
      m_pendingEvent()
{}

wxMidiInDevice::~wxMidiInDevice()
{
    // The thread uses this object's stream and lock, so it has to end before the members go. The
    // buffer freed next may still hold a message that a timeout left unfinished.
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
        m_stream = stream;
    return result;
}

wxMidiResult wxMidiInDevice::Close()
{
    // This must come before the lock is taken: the thread may be waiting for that same lock to
    // poll, and waiting here for it to end while holding the lock would deadlock.
    if (m_thread)
        StopListening();
    std::lock_guard<std::mutex> lock(m_streamLock);
    // The qualified call picks the base version; a plain Close() would call this method again.
    return wxMidiDevice::Close();
}

int wxMidiInDevice::ReadStream(PmEvent* buffer, int32_t length)
{
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_Read(m_stream, buffer, length);
}

// Works on the stream alone: an event held back or a message half assembled by the other Read is
// neither returned nor changed. On an error *count keeps the caller's value.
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
    std::lock_guard<std::mutex> lock(m_streamLock);
    return Pm_Poll(m_stream);
}

wxMidiResult wxMidiInDevice::Flush()
{
    // The held event and the unfinished message were already taken from the stream, so draining it
    // would not remove them, and the next Read would still deliver old input.
    m_pending = false;
    DiscardAssembly();
    // Stops on an error as well as on an empty queue: a stream that keeps
    // failing would otherwise hold the caller here for good.
    while (Poll() > 0)
    {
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

// Leaves the buffer pointers null and the flag off together, the state in which Read begins a new
// message. It may be called when nothing is being assembled.
void wxMidiInDevice::DiscardAssembly()
{
    delete[] m_buffer;
    m_buffer = nullptr;
    m_writePos = nullptr;
    m_capacity = 0;
    m_assembling = false;
}

// Unpacks one event, lowest byte first. F0 7E 7F 09 arrives as 0x097F7EF0 and is incomplete; a
// following 0x0000F701 adds 01 and F7 and completes six bytes, its two upper zeros being ignored.
wxMidiInDevice::Appended wxMidiInDevice::AppendWord(PmMessage word)
{
    const int used = int(m_writePos - m_buffer);
    // Room for a whole word is made sure of beforehand, so the loop below needs no check of its
    // own.
    if (m_capacity - used < 4)
    {
        // Grow in whole steps and keep the bytes contiguous: the finished
        // buffer is handed to the message as it is.
        wxByte* grown = new wxByte[m_capacity + kSysExBufferStep];
        std::memcpy(grown, m_buffer, size_t(used));
        delete[] m_buffer;
        m_buffer = grown;
        // The write position pointed into the old buffer, so it is set again at the same offset in
        // the new one.
        m_writePos = grown + used;
        m_capacity += kSysExBufferStep;
    }
    uint32_t bits = uint32_t(word);
    for (int i = 0; i < 4; ++i, bits >>= 8)
    {
        const wxByte b = wxByte(bits & 0xFF);
        *m_writePos++ = b;
        // F7 ends the message; so does any other status byte except F0,
        // which then is the message's last byte.
        if (b == kSysExEnd || (IsStatusByte(b) && b != kSysExStart))
            return Appended::Complete;
    }
    return Appended::Incomplete;
}

// Called after an empty read. The first call only notes the time; later calls compare against it,
// so with a limit of 5 seconds and a start at 100, 105 is still in time and 106 is not.
bool wxMidiInDevice::TimedOut()
{
    if (m_useWallClock)
    {
        const time_t now = WallClock();
        if (now == time_t(-1))
        {
            // The switch to counting is lasting: nothing turns the wall clock on again for this
            // device.
            m_useWallClock = false;
            return false;
        }
        // Zero means the wait has not begun. Read sets it at its start and after each event that
        // arrives.
        if (m_clockStart == 0)
        {
            m_clockStart = now;
            return false;
        }
        return difftime(now, m_clockStart) > m_timeout;
    }
    // Without a clock, count empty reads: about one per 10 ms.
    ++m_emptyReads;
    return m_emptyReads > int(m_timeout / 0.01);
}

wxMidiMessage* wxMidiInDevice::Finish(wxMidiSysExMessage* msg, wxMidiResult* err)
{
    msg->SetTimestamp(m_startTimestamp);
    // Ownership passes to the message, so the device's pointers are cleared afterwards; otherwise
    // the destructor or DiscardAssembly would free the same buffer again.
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

    m_clockStart = 0;
    m_emptyReads = 0;

    PmEvent event;
    // The held event was taken from the stream before anything still queued there, so it has to be
    // handled first to keep the order.
    if (m_pending)
    {
        event = m_pendingEvent;
        m_pending = false;
    }
    else
    {
        int count = ReadStream(&event, 1);
        if (count < 0)
        {
            // The stream lost data: the rest of a message left open by a
            // timeout would be spliced onto whatever comes next.
            DiscardAssembly();
            *err = count;
            return nullptr;
        }
        if (count == 0)
        {
            *err = wxMIDI_ERR_NO_DATA;
            return nullptr;
        }
    }

    const wxByte first = wxByte(Pm_MessageStatus(event.message));
    if (!m_assembling && first != kSysExStart)
    {
        *err = wxMIDI_OK;
        return new wxMidiShortMessage(event);
    }

    if (m_assembling)
    {
        // A message left open by a timeout meets the same rules as the
        // events read inside the loop below: a clock is passed on ahead of
        // it, another status byte ends it and is kept for the next Read.
        if (first == kTimingClock)
        {
            // The event is rebuilt from the clock byte alone, so both data bytes are 0.
            PmEvent clock = {kTimingClock, event.timestamp};
            *err = wxMIDI_OK;
            return new wxMidiShortMessage(clock);
        }
        // F7 is let through because it belongs to the message and AppendWord completes it. With F0
        // 01 02 03 assembled, a note-on 90 3C 64 ends it: this Read returns those four bytes, the
        // next one the note.
        if (IsStatusByte(first) && first != kSysExEnd)
        {
            m_pendingEvent = event;
            m_pending = true;
            return Finish(new wxMidiSysExMessage, err);
        }
    }

    // The message object lives for one Read, while the bytes collected stay in the device. That is
    // why the exits below can delete it and lose no input.
    wxMidiSysExMessage* msg = new wxMidiSysExMessage;
    if (!m_assembling)
    {
        // The finished message carries the time of its F0 event, however late its last byte comes.
        m_startTimestamp = event.timestamp;
        m_capacity = kSysExBufferStep;
        m_buffer = new wxByte[m_capacity];
        m_writePos = m_buffer;
        m_assembling = true;
    }
    if (AppendWord(event.message) == Appended::Complete)
        return Finish(msg, err);

    for (;;)
    {
        int count = ReadStream(&event, 1);
        if (count < 0)
        {
            *err = count;
            delete msg;
            // Unlike after a timeout, the bytes are dropped, since after a failed read the next
            // event need not continue them.
            DiscardAssembly();
            return nullptr;
        }
        if (count == 0)
        {
            // Pm_Poll can report input before the whole message is
            // readable, so wait here, without sleeping, up to the timeout.
            if (TimedOut())
            {
                *err = wxMIDI_ERR_SYSEX_TIMEOUT;
                // Only the empty message object goes. The assembly remains open, and the next Read
                // appends to it with a fresh time limit.
                delete msg;
                return nullptr;
            }
            continue;
        }
        // The limit applies to the gap between events, not to the whole message, so a long
        // transfer may take longer than the timeout as long as data keeps coming.
        m_clockStart = 0;
        m_emptyReads = 0;
        const wxByte b = wxByte(Pm_MessageStatus(event.message));
        if (b == kTimingClock)
        {
            // The assembly stays under way for the next Read.
            delete msg;
            PmEvent clock = {kTimingClock, event.timestamp};
            *err = wxMIDI_OK;
            return new wxMidiShortMessage(clock);
        }
        if (IsStatusByte(b) && b != kSysExEnd)
        {
            // This event already belongs to the next message, possibly a new F0, so it is kept
            // while the current one is delivered without an F7.
            m_pendingEvent = event;
            m_pending = true;
            return Finish(msg, err);
        }
        if (AppendWord(event.message) == Appended::Complete)
            return Finish(msg, err);
    }
}

// ---------------------------------------------------------------------------
// Listening

// StartListening is in wxMidiThread.cpp.

wxMidiResult wxMidiInDevice::StopListening()
{
    // Makes a repeated call harmless, and lets it be called when listening was never started.
    if (!m_thread)
        return wxMIDI_OK;
    // A thread that never started has nothing to stop or join; only its
    // object is left to free.
    if (m_threadStarted)
        m_thread->Delete(nullptr, wxTHREAD_WAIT_YIELD);
    // Delete has waited for the thread to end, so nothing is running in the object any more.
    // Clearing the pointer afterwards tells Close and the destructor that there is nothing left to
    // stop.
    delete m_thread;
    m_thread = nullptr;
    m_threadStarted = false;
    return wxMIDI_OK;
}
