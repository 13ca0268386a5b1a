// The SysEx reassembly of wxMidiInDevice::Read, driven through the PortMidi
// test double. The input is decoded into a script of driver operations
// (event words with any bits and timestamps, SysEx in 4-byte words, raw
// bytes through the double's driver parser, errors in the queue, failing
// reads, filters, flushes, the system's loss count growing) and Read calls.
// Timestamps are the script's, so parts that come too late are too.
//
// Every message Read returns must be well formed: a result code and a
// message never both or neither; a SysEx message starts with F0, holds
// only data bytes inside (a second F0 starts a message of its own), and
// ends with F7 or another status byte or where an interrupting event cut it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <wx/init.h>

#include "FakePortMidi.h"
#include "FuzzCheck.h"
#include "midi/wxMidi.h"

namespace
{

// Reads the fuzz input front to back; past its end every value is 0.
class Script
{
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_pos >= m_size; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t Word16() { return uint16_t(Byte() | (Byte() << 8)); }
    uint32_t Word32() { return uint32_t(Word16()) | (uint32_t(Word16()) << 16); }
    std::vector<uint8_t> Bytes(size_t n)
    {
        n = std::min(n, m_size - std::min(m_pos, m_size));
        std::vector<uint8_t> out(m_data + m_pos, m_data + m_pos + n);
        m_pos += n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

const PmError kErrors[] = {pmHostError,      pmBufferOverflow,     pmBadData, pmInternalError,
                           pmBufferTooSmall, pmInsufficientMemory, pmBadPtr,  pmBufferMaxSize};
// Timeouts in seconds, against the script's 16-bit millisecond timestamps.
const double kTimeouts[] = {0.0, 0.02, 5.0, 60.0};

int g_deviceId = -1;
unsigned g_runs = 0;

void CheckMessage(wxMidiMessage* message, wxMidiResult err)
{
    FUZZ_CHECK((message != nullptr) == (err == wxMIDI_OK));
    if (!message)
    {
        FUZZ_CHECK(err < 0);
        return;
    }
    if (message->GetKind() == wxMIDI_KIND_SHORT)
    {
        const auto* m = static_cast<wxMidiShortMessage*>(message);
        FUZZ_CHECK((uint32_t(m->GetEvent().message) & 0xFF000000u) == 0);
        return;
    }
    FUZZ_CHECK(message->GetKind() == wxMIDI_KIND_SYSEX);
    const auto* m = static_cast<wxMidiSysExMessage*>(message);
    const wxByte* bytes = m->GetBytes();
    const int length = m->GetLength();
    FUZZ_CHECK(bytes != nullptr && length >= 1);
    FUZZ_CHECK(bytes[0] == 0xF0);
    FUZZ_CHECK(m->GetStatus() == 0xF0);
    FUZZ_CHECK(m->GetError() == wxMIDI_OK);
    for (int i = 1; i < length - 1; ++i)
        FUZZ_CHECK(bytes[i] < 0x80);
    // Touch the last byte too: the length must not run past the buffer.
    volatile wxByte last = bytes[length - 1];
    (void)last;
}

// One Read; false when it found no message (nothing queued, an error, or
// only part of a SysEx so far).
bool ReadOne(wxMidiInDevice& device)
{
    wxMidiResult err = 12345;
    wxMidiMessage* message = device.Read(&err);
    CheckMessage(message, err);
    const bool got = message != nullptr;
    delete message;
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    wxInitialize();
    // Starts PortTime and PortMidi (the double) once, as the program does.
    wxMidiContext::GetInstance();
    fakepm::Reset();
    g_deviceId = fakepm::AddDevice("Fuzz In", true, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The double's call counters are plain ints; start them again now and
    // then so that a long run cannot overflow them.
    if (++g_runs % 4096 == 0)
    {
        fakepm::Reset();
        g_deviceId = fakepm::AddDevice("Fuzz In", true, false);
    }

    Script script(data, size);
    const uint8_t config = script.Byte();
    wxMidiInDevice device(g_deviceId, kTimeouts[config & 3]);
    // The system's count of input it could not deliver; -1 now and then.
    long long lossCount = (config & 0x10) ? -1 : 0;
    if (config & 0x20)
        device.SetLossCounter([&] { return lossCount; });
    FUZZ_CHECK(device.Open(nullptr, 4096) == wxMIDI_OK);

    int reads = 0;
    bool longSysExSent = false;
    while (!script.Done() && reads < 4096)
    {
        const uint8_t op = script.Byte();
        switch (op % 10)
        {
            case 0:
            {  // any event word, any timestamp
                const uint32_t word = script.Word32();
                fakepm::PushEvent(g_deviceId, word, PmTimestamp(script.Word16()));
                break;
            }
            case 1:
            {  // bytes packed into SysEx words as a driver does
                const PmTimestamp ts = PmTimestamp(script.Word16());
                fakepm::PushSysEx(g_deviceId, script.Bytes(script.Byte()), ts);
                break;
            }
            case 2:  // raw bytes through the double's driver parser
                fakepm::PushBytes(g_deviceId, script.Bytes(script.Byte()));
                break;
            case 3: fakepm::PushError(g_deviceId, kErrors[script.Byte() % 8]); break;
            case 4: fakepm::FailNext(fakepm::Operation::Read, kErrors[script.Byte() % 8]); break;
            case 5:
                ReadOne(device);
                ++reads;
                break;
            case 6:  // read what is there, as a burst of MIDI events would
                for (int i = 0; i < 64 && ReadOne(device); ++i)
                    ++reads;
                break;
            case 7:
            {  // a long SysEx, to grow the assembly buffer
                // Up to a little over twice the first buffer: two growths. One
                // per input: read back a word at a time, it is by far the
                // dearest operation.
                if (longSysExSent)
                    break;
                longSysExSent = true;
                const unsigned count = script.Word16() % 9000;
                const uint8_t fill = script.Byte() & 0x7F;
                std::vector<uint8_t> bytes(count + 2, fill);
                bytes[0] = 0xF0;
                if (op & 0x80)
                    bytes.back() = 0xF7;
                else
                    bytes.pop_back();
                fakepm::PushSysEx(g_deviceId, bytes, 0);
                break;
            }
            case 8:
            {
                const uint32_t low = script.Word16();
                device.SetFilter(long(low | (uint32_t(script.Word16()) << 16)));
                break;
            }
            case 9:
                if (op & 0x80)
                    lossCount = lossCount < 0 ? 0 : lossCount + (op & 0x3);
                else
                    device.Flush();
                break;
        }
    }
    // Whatever is left must come out well formed too.
    for (int i = 0; i < 256 && ReadOne(device); ++i)
    {}
    // A failure armed but not reached would hit the next input's first read.
    PmEvent event;
    long count = 1;
    device.Read(&event, &count);
    FUZZ_CHECK(device.Close() == wxMIDI_OK);
    return 0;
}
