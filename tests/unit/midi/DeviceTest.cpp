// The MIDI context, devices, the output side and message construction, on
// the PortMidi test double.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/translation.h>

#include "MidiFixture.h"

using namespace miditest;

namespace
{

// ---------------------------------------------------------------------------
// The double is what runs under these tests

TEST(FakeMidiLibrary, IsTheOneLoadedAtRunTime)
{
    // dladdr maps the address of a PortMidi function back to the shared object it was loaded from,
    // so a run that picked up a system PortMidi fails here by path.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&Pm_CountDevices), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("tests/fakes/lib/libportmidi.so.0"),
              std::string::npos)
        << "loaded from " << info.dli_fname;

    // The second half proves that the fakepm controls and the layer under test share one state: a
    // device added here has to show up in the context's own count. The closing Reset takes it away
    // again.
    fakepm::Reset();
    fakepm::AddDevice("Only", true, false);
    EXPECT_EQ(wxMidiContext::GetInstance()->CountDevices(), 1);
    fakepm::Reset();
}

// ---------------------------------------------------------------------------
// Context

TEST(MidiContext, StartsPortTimeThenPortMidiOnceForTheProcess)
{
    wxMidiContext* first = wxMidiContext::GetInstance();
    EXPECT_EQ(wxMidiContext::GetInstance(), first);
    // The whole list is compared, so a wrong order, a second start or an extra lifecycle call
    // fails as much as a missing one.
    EXPECT_EQ(fakepm::LifecycleCalls(),
              (std::vector<std::string>{"Pt_Start(1, null, null)", "Pm_Initialize"}));
    EXPECT_EQ(Pt_Started(), 1);
}

TEST(MidiContext, HostErrorTextIsHandedOutOnce)
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    // The double is given one pending text. The first call consumes it, so the second finds
    // nothing and returns an empty string, not the old text.
    fakepm::SetHostError("snd_seq_open: no such device");
    EXPECT_EQ(midi->GetHostErrorText(), "snd_seq_open: no such device");
    EXPECT_EQ(midi->GetHostErrorText(), "");
}

struct ErrorTextCase
{
    wxMidiResult code;
    const char* text;
};

// GoogleTest prints a parameter through this operator, so a failing case is named by its error
// code instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const ErrorTextCase& c)
{
    return out << c.code;
}

// The grave accents opening four of PortMidi's quotations are part of the text.
const ErrorTextCase kErrorTexts[] = {
    {wxMIDI_OK, "wxMidi: 'No error'"},
    {wxMIDI_ERR_HOST, "PortMidi: `Host error'"},
    {wxMIDI_ERR_INVALID_DEVICE_ID, "PortMidi: `Invalid device ID'"},
    {wxMIDI_ERR_NO_MEMORY, "PortMidi: `Insufficient memory'"},
    {wxMIDI_ERR_BUFFER_TOO_SMALL, "PortMidi: 'Buffer too small'"},
    {wxMIDI_ERR_BUFFER_OVERFLOW, "PortMidi: 'Buffer overflow'"},
    {wxMIDI_ERR_BAD_POINTER, "PortMidi: `Bad pointer'"},
    {wxMIDI_ERR_BAD_DATA, "PortMidi: 'Invalid MIDI message Data'"},
    {wxMIDI_ERR_INTERNAL, "PortMidi: 'Internal PortMidi Error'"},
    {wxMIDI_ERR_BUFFER_MAX_SIZE, "PortMidi: 'Buffer is already as large as it can be'"},
    {wxMIDI_ERR_ALREADY_LISTENING, "wxMidi: 'Already lisening!'"},
    {wxMIDI_ERR_THREAD_CREATE, "wxMidi: 'Error while creating the thread object'"},
    {wxMIDI_ERR_THREAD_RUN, "wxMidi: 'Error while starting the thread execution'"},
    {wxMIDI_ERR_SYSEX_START, "wxMidi. 'Bad sysex msg: It does not start with 0xF0'"},
    {wxMIDI_ERR_NO_DATA, "wxMidi. 'There are no MIDI messages pending to be read'"},
    {wxMIDI_ERR_SYSEX_TIMEOUT, "wxMidi: Timeout while receiving a SysEx message"},
    {1, "wxMidi: 'Illegal error number'"},       // pmGotData is no error code
    {-10101, "wxMidi: 'Illegal error number'"},  // just below the layer's range
    {-10094, "wxMidi: 'Illegal error number'"},  // just above it
    {-9991, "wxMidi: 'Illegal error number'"},   // just above PortMidi's
};

// No MIDI fixture is needed, as looking up an error text opens no device and touches no stream.
class ErrorText : public ::testing::TestWithParam<ErrorTextCase>
{};

TEST_P(ErrorText, IsTheFixedText)
{
    EXPECT_EQ(wxMidiContext::GetInstance()->GetErrorText(GetParam().code),
              wxString::FromUTF8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorText, ::testing::ValuesIn(kErrorTexts));

// A message catalogue built in memory, in the .mo format, so that the test
// needs no files and no installed locale.
class MemoryCatalogLoader : public wxTranslationsLoader
{
public:
    // Takes msgid to msgstr pairs. The header entry is added here, so callers pass only real
    // texts.
    explicit MemoryCatalogLoader(std::map<std::string, std::string> entries)
        : m_entries(std::move(entries))
    {
        // In a .mo file the translation of the empty msgid is the catalogue's header, and its
        // charset tells wxWidgets how to decode the other strings. The accented French texts
        // depend on it.
        m_entries[""] = "Content-Type: text/plain; charset=UTF-8\n";
    }

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        if (lang != "fr")
            return nullptr;
        // The buffer made below neither copies nor owns its bytes. They are therefore kept in a
        // member, because a local string would be gone while the catalogue still pointed at it.
        m_data = BuildMo();
        return wxMsgCatalog::CreateFromData(
            wxScopedCharBuffer::CreateNonOwned(m_data.data(), m_data.size()), domain);
    }

    // The language offered here has to be the one LoadCatalog accepts, or wxWidgets could settle
    // on a language for which it then gets no catalogue.
    wxArrayString GetAvailableTranslations(const wxString&) const override
    {
        wxArrayString langs;
        langs.push_back("fr");
        return langs;
    }

private:
    // Lays the file out as a 28-byte header, the table of originals, the table of translations,
    // then all the strings. The parts are built separately and joined at the end, so each offset
    // has to be worked out in advance from the entry count.
    std::string BuildMo() const
    {
        // Appends a 32-bit value with its lowest byte first, whatever the host's byte order: 28
        // becomes 1C 00 00 00.
        auto put = [](std::string& out, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(char((v >> (8 * i)) & 0xFF));
        };
        const uint32_t n = uint32_t(m_entries.size());
        // The header is seven 32-bit words, and each table row is two words, a length and an
        // offset. With four texts plus the header entry n is 5, so the originals start at 28, the
        // translations at 68 and the strings at 108.
        const uint32_t originals = 28, translations = 28 + 8 * n;
        uint32_t offset = 28 + 16 * n;
        std::string head, origTable, transTable, strings;
        // The seven words in order: the .mo magic number, format revision 0, the entry count, the
        // offsets of both tables, then a hash table size of 0, meaning there is none, and its
        // offset.
        put(head, 0x950412de);
        put(head, 0);
        put(head, n);
        put(head, originals);
        put(head, translations);
        put(head, 0);
        put(head, offset);
        for (const auto& [msgid, msgstr] : m_entries)
        {
            // A row holds the length without the closing NUL and the offset from the start of the
            // file. With five entries the empty msgid gets length 0 at offset 108, and its NUL
            // moves the next string to 109.
            put(origTable, uint32_t(msgid.size()));
            put(origTable, offset + uint32_t(strings.size()));
            strings += msgid;
            strings.push_back('\0');
        }
        // Rows of the two tables belong together by position. Walking the same unchanged map again
        // gives the same order, so row i here translates row i above.
        for (const auto& [msgid, msgstr] : m_entries)
        {
            (void)msgid;
            put(transTable, uint32_t(msgstr.size()));
            put(transTable, offset + uint32_t(strings.size()));
            strings += msgstr;
            strings.push_back('\0');
        }
        return head + origTable + transTable + strings;
    }

    // The .mo format wants the originals sorted, which a std::map does by itself. The empty msgid
    // of the header entry comes first.
    std::map<std::string, std::string> m_entries;
    // The bytes of the last catalogue built. Another LoadCatalog call for French replaces them.
    std::string m_data;
};

// Installs a French catalogue for the test's lifetime.
class TranslatedTexts : public FakeMidiTest
{
protected:
    void SetUp() override
    {
        FakeMidiTest::SetUp();
        // Plain new is right here: wxTranslations::Set takes ownership of this object, and
        // SetLoader takes ownership of the loader.
        auto* translations = new wxTranslations;
        translations->SetLoader(new MemoryCatalogLoader({
            {"wxMidi: 'No error'", "wxMidi : « Aucune erreur »"},
            {"PortMidi: `Host error'", "PortMidi : « Erreur de l'hôte »"},
            {"wxMidi: 'Illegal error number'", "wxMidi : « Numéro d'erreur illégal »"},
            {"Error: Device not properly created", "Erreur : périphérique mal créé"},
        }));
        // The language is set before the catalogue is added, since AddCatalog is what asks the
        // loader for a language. If loading fails, the assertion in SetUp keeps the test body from
        // running against English texts.
        translations->SetLanguage("fr");
        wxTranslations::Set(translations);
        ASSERT_TRUE(translations->AddCatalog("palisar"));
    }

    void TearDown() override
    {
        // Setting null deletes the installed translations with their loader, so that later tests
        // in this process see the untranslated texts again.
        wxTranslations::Set(nullptr);
        FakeMidiTest::TearDown();
    }
};

TEST_F(TranslatedTexts, ReplaceEveryErrorTextButNoError)
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    // The catalogue does hold a translation of this text, so the English result shows that the
    // layer leaves it untranslated, not that an entry was lacking.
    EXPECT_EQ(midi->GetErrorText(wxMIDI_OK), "wxMidi: 'No error'");
    EXPECT_EQ(midi->GetErrorText(wxMIDI_ERR_HOST),
              wxString::FromUTF8("PortMidi : « Erreur de l'hôte »"));
    EXPECT_EQ(midi->GetErrorText(-10101),
              wxString::FromUTF8("wxMidi : « Numéro d'erreur illégal »"));
    // An id of -1 names no device, so the name asked for is the error text, and that goes through
    // the catalogue too.
    wxMidiDevice nowhere(-1);
    EXPECT_EQ(nowhere.DeviceName(), wxString::FromUTF8("Erreur : périphérique mal créé"));
}

// ---------------------------------------------------------------------------
// Devices

struct DeviceIdCase
{
    const char* what;
    PmDeviceID id;
    // When false, both the device name and the interface name are expected to be the error text.
    bool hasInfo;
    const char* name;  // for a device without info: the error text
    bool input;
    bool output;
};

std::ostream& operator<<(std::ostream& out, const DeviceIdCase& c)
{
    return out << c.what;
}

const char kNoDevice[] = "Error: Device not properly created";

// Two devices: 0 "Keys In" (input), 1 "Synth Out" (output).
const DeviceIdCase kDeviceIds[] = {
    {"id 0 names the first device", 0, true, "Keys In", true, false},
    {"id 1 names the second device", 1, true, "Synth Out", false, true},
    {"an id equal to the count selects device 0", 2, true, "Keys In", true, false},
    {"an id far beyond the count selects device 0", 1000, true, "Keys In", true, false},
    {"a negative id names no device", -1, false, kNoDevice, false, false},
    {"a large negative id names no device", -2000000, false, kNoDevice, false, false},
};

class DeviceIds : public FakeMidiTest, public ::testing::WithParamInterface<DeviceIdCase>
{};

TEST_P(DeviceIds, SelectTheExpectedDevice)
{
    // The order of these two calls fixes the ids: the input becomes 0 and the output 1. The count
    // is then 2, which is why id 2 in the table is the first one out of range.
    fakepm::AddDevice("Keys In", true, false);
    fakepm::AddDevice("Synth Out", false, true);
    const DeviceIdCase& c = GetParam();
    wxMidiDevice device(c.id);
    EXPECT_EQ(device.DeviceName(), c.name);
    EXPECT_EQ(device.InterfaceName(), c.hasInfo ? "fake" : kNoDevice);
    EXPECT_EQ(device.IsInput(), c.input);
    EXPECT_EQ(device.IsOutput(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceIds, ::testing::ValuesIn(kDeviceIds));

TEST_F(FakeMidiTest, WithNoDevicesEveryIdSelectsADeviceThatIsNotThere)
{
    // With a count of 0, id 3 is past the end and falls back to device 0, which does not exist
    // either. Creating the object still works; the failure shows in the queries and in Open.
    wxMidiInDevice device(3);
    EXPECT_FALSE(device.IsInput());
    EXPECT_EQ(device.DeviceName(), kNoDevice);
    EXPECT_EQ(device.Open(nullptr, 4096), wxMIDI_ERR_INVALID_DEVICE_ID);
}

TEST_F(FakeMidiTest, DeviceNamesAreReadAsUtf8)
{
    // C3 A9 is the UTF-8 form of é. The hex escape ends there because the letter l that follows is
    // no hex digit.
    fakepm::AddDevice("Clavier \xC3\xA9lectrique", true, false);
    EXPECT_EQ(wxMidiDevice(0).DeviceName(), wxString::FromUTF8("Clavier électrique"));
}

TEST_F(FakeMidiTest, FailedOpenLeavesEveryStreamOperationWithBadPointer)
{
    const int id = fakepm::AddDevice("Keys In", true, false);
    // An event is queued before the failed open, so the null from Read below comes from the lack
    // of a stream and not from an empty queue.
    fakepm::PushEvent(id, 0x643C90, 1);
    wxMidiInDevice in(id, 0.0);
    // The planted failure is used up by one Open, which is why the second Open at the end of this
    // test succeeds.
    fakepm::FailNext(fakepm::Operation::Open, pmHostError);
    ASSERT_EQ(in.Open(nullptr, 4096), wxMIDI_ERR_HOST);

    wxMidiResult err = 0;
    EXPECT_EQ(in.Read(&err), nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(in.Poll(), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(in.SetFilter(0x4100), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(in.SetChannelMask(1), wxMIDI_ERR_BAD_POINTER);
    // Flush is the exception among these calls: without a stream it has nothing to discard and
    // reports success.
    EXPECT_EQ(in.Flush(), wxMIDI_OK);
    EXPECT_EQ(in.Close(), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(in.HasHostError(), 0);

    // The device can still be opened afterwards.
    EXPECT_EQ(in.Open(nullptr, 4096), wxMIDI_OK);
    EXPECT_EQ(fakepm::StateOf(id).bufferSize, 4096);
    EXPECT_EQ(in.Close(), wxMIDI_OK);
}

TEST_F(FakeMidiTest, ReopeningAnOpenDeviceKeepsItsStream)
{
    const int id = fakepm::AddDevice("Keys In", true, false);
    wxMidiInDevice in(id, 0.0);
    ASSERT_EQ(in.Open(nullptr, 64), wxMIDI_OK);
    // The refused second Open must not overwrite the stream held from the first, or that stream
    // could no longer be closed. The Close calls below check this: the first works, and the second
    // finds the stream gone.
    EXPECT_EQ(in.Open(nullptr, 64), wxMIDI_ERR_INVALID_DEVICE_ID);
    // The first stream is still there to be closed.
    EXPECT_EQ(in.Close(), wxMIDI_OK);
    EXPECT_FALSE(fakepm::StateOf(id).open);
    EXPECT_EQ(in.Close(), wxMIDI_ERR_BAD_POINTER);
}

TEST_F(InputDeviceTest, FilterForActiveSensingAndClockDropsOnlyThose)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    // Each filter constant is one bit; together they make 0x4100, the value the other filter tests
    // write out.
    ASSERT_EQ(m_in->SetFilter(PM_FILT_ACTIVE | PM_FILT_CLOCK), wxMIDI_OK);
    Push({Event(0xFE, 1), Event(0xF8, 2), Event(0x643C90, 3), Event(0xFE, 4)});
    Push(Words({0xF0, 0x7D, 0xF7}, 5));
    Push({Event(0xFA, 6)});

    wxMidiResult err = 0;
    std::vector<int> statuses;
    // Each message read belongs to the caller, so the unique_ptr frees it on every turn. A null
    // ends the loop, and the code checked afterwards tells a drained queue from a failed read.
    while (std::unique_ptr<wxMidiMessage> msg{m_in->Read(&err)})
        statuses.push_back(msg->GetStatus());
    EXPECT_EQ(err, wxMIDI_ERR_NO_DATA);
    EXPECT_EQ(statuses, (std::vector<int>{0x90, 0xF0, 0xFA}));
}

TEST_F(InputDeviceTest, FailedFilterIsReturned)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    fakepm::FailNext(fakepm::Operation::Filter, pmHostError);
    EXPECT_EQ(m_in->SetFilter(0x4100), wxMIDI_ERR_HOST);
}

TEST_F(InputDeviceTest, RawReadReplacesTheCountOrReturnsTheError)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    Push({Event(0x643C90, 1), Event(0x003C80, 2), Event(0xC0, 3)});
    PmEvent events[2];
    // The count works both ways: going in it is the room in the array, coming out the number of
    // events read. Three events are queued, so the array fills and one stays behind.
    long count = 2;
    EXPECT_EQ(m_in->Read(events, &count), wxMIDI_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(events[1].message, 0x003C80);

    // On an error the count is left as passed in. It then says nothing about events read, so a
    // caller has to look at the result first.
    fakepm::FailNext(fakepm::Operation::Read, pmBufferOverflow);
    count = 2;
    EXPECT_EQ(m_in->Read(events, &count), wxMIDI_ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(count, 2);
}

TEST_F(InputDeviceTest, FlushDiscardsQueuedInputAndAHalfReadMessage)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    // A message whose rest has not come stays half assembled; an
    // interrupting event leaves one read ahead.
    Push(Words({0xF0, 1, 2, 3}, 1));
    // The four bytes pushed contain no F7, so Read takes them in, keeps them as an unfinished
    // message and reports that no data is ready.
    wxMidiResult err = 0;
    EXPECT_EQ(m_in->Read(&err), nullptr);
    ASSERT_EQ(err, wxMIDI_ERR_NO_DATA);
    Push({Event(0x643C90, 2), Event(0x003C80, 3)});

    EXPECT_EQ(m_in->Flush(), wxMIDI_OK);
    // An empty queue alone is not enough, as the unfinished bytes sit in the device object. The
    // message read further down shows whether those went too: leftovers would appear in front of
    // its F0.
    EXPECT_EQ(fakepm::StateOf(m_id).queued, 0u);
    EXPECT_EQ(m_in->Read(&err), nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_NO_DATA);

    // A new message stands on its own.
    Push(Words({0xF0, 0x7D, 0xF7}, 4));
    std::unique_ptr<wxMidiMessage> msg(m_in->Read(&err));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(BytesOf(*static_cast<wxMidiSysExMessage*>(msg.get())), (Bytes{0xF0, 0x7D, 0xF7}));
}

struct FlushCase
{
    const char* what;
    // The answer every poll gives. In PortMidi a positive result means data is waiting and a
    // negative one is an error.
    int pollResult;
    bool queueEvent;
};

std::ostream& operator<<(std::ostream& out, const FlushCase& c)
{
    return out << c.what;
}

const FlushCase kFlushCases[] = {
    {"a poll that keeps failing", pmHostError, false},
    {"a poll that keeps saying data while nothing can be read", 1, false},
    {"a poll that keeps failing with input queued", pmBufferOverflow, true},
};

class FlushEnds : public InputDeviceTest, public ::testing::WithParamInterface<FlushCase>
{};

// The forced answer never turns into "no data", so a flush that waited for that answer alone would
// loop for ever. It has to give up on a poll error, and also when a read brings nothing although
// the poll promised data.
TEST_P(FlushEnds, OnAStreamThatNeverDrains)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    if (GetParam().queueEvent)
        Push({Event(0x643C90, 1)});
    fakepm::ForcePollResult(GetParam().pollResult);
    EXPECT_EQ(m_in->Flush(), wxMIDI_OK);
    // The bound leaves room for one more poll after a fruitless read, but rules out repeated
    // tries.
    EXPECT_LE(fakepm::CallCounts().polls, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, FlushEnds, ::testing::ValuesIn(kFlushCases));

TEST_F(InputDeviceTest, FlushStopsWhenAReadFails)
{
    OpenInput(std::make_unique<wxMidiInDevice>(m_id, 0.0));
    Push({Event(0x643C90, 1)});
    // The event stays queued and polls keep reporting it, so only the failed read can end the
    // loop. Flush still returns OK, and the single read counted shows that it did not retry.
    fakepm::FailNext(fakepm::Operation::Read, pmHostError);
    EXPECT_EQ(m_in->Flush(), wxMIDI_OK);
    EXPECT_EQ(fakepm::CallCounts().reads, 1);
}

// ---------------------------------------------------------------------------
// Output

class OutputDeviceTest : public FakeMidiTest
{
protected:
    void SetUp() override
    {
        FakeMidiTest::SetUp();
        m_id = fakepm::AddDevice("Synth Out", false, true);
        // The device is created before the assertion on Open. GoogleTest runs TearDown even when
        // SetUp fails, and TearDown uses m_out without checking it.
        m_out = std::make_unique<wxMidiOutDevice>(m_id);
        ASSERT_EQ(m_out->Open(0, nullptr), wxMIDI_OK);
    }

    void TearDown() override
    {
        m_out->Close();
        m_out.reset();
        FakeMidiTest::TearDown();
    }

    // Gives the packed short messages in the order written, without their timestamps. Messages
    // sent as SysEx are recorded separately by the double.
    std::vector<PmMessage> WrittenWords() const
    {
        std::vector<PmMessage> words;
        for (const PmEvent& e : fakepm::Written(m_id).events)
            words.push_back(e.message);
        return words;
    }

    int m_id = -1;
    std::unique_ptr<wxMidiOutDevice> m_out;
};

TEST_F(OutputDeviceTest, ChannelMessagesArePackedWithTimestampZero)
{
    EXPECT_EQ(m_out->NoteOn(3, 60, 100), wxMIDI_OK);
    EXPECT_EQ(m_out->NoteOff(3, 60, 0), wxMIDI_OK);
    EXPECT_EQ(m_out->ProgramChange(15, 127), wxMIDI_OK);
    // Channel numbers past 15 run into the next status, modulo 256.
    EXPECT_EQ(m_out->NoteOn(0x70, 1, 2), wxMIDI_OK);
    // The status is the lowest byte, followed by the two data bytes. Note on for channel 3 is 0x90
    // + 3 = 0x93, with 60 = 0x3C and 100 = 0x64, giving 0x643C93. For channel 0x70 the sum is
    // 0x100, of which only 00 is kept, giving 0x020100.
    EXPECT_EQ(WrittenWords(), (std::vector<PmMessage>{0x643C93, 0x003C83, 0x007FCF, 0x020100}));
    for (const PmEvent& e : fakepm::Written(m_id).events)
        EXPECT_EQ(e.timestamp, 0);
}

TEST_F(OutputDeviceTest, AllSoundOffReachesEveryChannelAndReturnsZeroEvenIfAWriteFails)
{
    // Only the first write, that of channel 0, is refused. The double counts refused writes as
    // well, so 16 attempts leave 15 recorded words, and the error does not reach the caller.
    fakepm::FailNext(fakepm::Operation::Write, pmHostError);
    EXPECT_EQ(m_out->AllSoundOff(), wxMIDI_OK);
    EXPECT_EQ(fakepm::CallCounts().writes, 16);
    std::vector<PmMessage> expected;
    for (int channel = 1; channel < 16; ++channel)  // the first write was refused
        expected.push_back(Pm_Message(0xB0 + channel, 0x78, 0));
    EXPECT_EQ(WrittenWords(), expected);
}

TEST_F(OutputDeviceTest, WriteReturnsTheStreamsError)
{
    fakepm::FailNext(fakepm::Operation::Write, pmHostError);
    wxMidiShortMessage msg(0x90, 60, 100);
    EXPECT_EQ(m_out->Write(&msg), wxMIDI_ERR_HOST);
    EXPECT_TRUE(fakepm::Written(m_id).events.empty());
}

TEST_F(OutputDeviceTest, SysExMessageIsWrittenWithItsTimestamp)
{
    const Bytes bytes = {0xF0, 0x7D, 0x50, 0x4C, 0xF7};
    wxMidiSysExMessage msg(bytes.data(), int(bytes.size()), 1234);
    EXPECT_EQ(m_out->Write(&msg), wxMIDI_OK);
    // The recorded bytes are compared with the F0 and F7 included, as both belong to the message
    // handed to the stream.
    const auto sysex = fakepm::Written(m_id).sysex;
    ASSERT_EQ(sysex.size(), 1u);
    EXPECT_EQ(sysex[0].bytes, bytes);
    EXPECT_EQ(sysex[0].timestamp, 1234);
}

TEST_F(OutputDeviceTest, SysExMessageThatFailedToBuildIsNotSent)
{
    const Bytes bytes = {0x7D, 0xF7};
    // The first byte is not F0, so the constructor stores an error in the message. Write hands
    // back that stored error without calling the stream, hence the write count of 0.
    wxMidiSysExMessage msg(bytes.data(), int(bytes.size()), 0);
    EXPECT_EQ(m_out->Write(&msg), wxMIDI_ERR_SYSEX_START);
    EXPECT_EQ(fakepm::CallCounts().writes, 0);
}

TEST_F(FakeMidiTest, WritingToAClosedOutputGivesBadPointer)
{
    const int id = fakepm::AddDevice("Synth Out", false, true);
    wxMidiOutDevice out(id);
    // The same answer is expected in both closed states, before the first Open and after Close, so
    // Close has to clear the stream it held.
    EXPECT_EQ(out.NoteOn(0, 60, 100), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(out.Open(0, nullptr), wxMIDI_OK);
    EXPECT_EQ(out.Close(), wxMIDI_OK);
    EXPECT_EQ(out.NoteOn(0, 60, 100), wxMIDI_ERR_BAD_POINTER);
}

// ---------------------------------------------------------------------------
// Messages

struct SysExBytesCase
{
    const char* what;
    Bytes array;  // the whole array in memory
    int length;   // what the constructor is told
    wxMidiResult error;
    // The bytes the message should hold afterwards; empty where building it fails.
    Bytes kept;
};

std::ostream& operator<<(std::ostream& out, const SysExBytesCase& c)
{
    return out << c.what;
}

const SysExBytesCase kSysExBytes[] = {
    {"F0..F7 is copied whole", {0xF0, 0x7D, 0x01, 0xF7}, 4, wxMIDI_OK, {0xF0, 0x7D, 0x01, 0xF7}},
    {"the copy ends at the first F7",
     {0xF0, 0x01, 0xF7, 0x02, 0xF7},
     5,
     wxMIDI_OK,
     {0xF0, 0x01, 0xF7}},
    {"F0 F7 is a message of two bytes", {0xF0, 0xF7}, 2, wxMIDI_OK, {0xF0, 0xF7}},
    {"a first byte other than F0 keeps nothing", {0x7D, 0xF0, 0xF7}, 3, wxMIDI_ERR_SYSEX_START, {}},
    {"a lone F7 keeps nothing", {0xF7}, 1, wxMIDI_ERR_SYSEX_START, {}},
    {"an empty array keeps nothing", {0xF0, 0xF7}, 0, wxMIDI_ERR_SYSEX_START, {}},
    // The F7 just past the length must not be found.
    {"no F7 within the length keeps nothing", {0xF0, 0x01, 0x02, 0xF7}, 3, wxMIDI_ERR_BAD_DATA, {}},
    {"F0 alone keeps nothing", {0xF0, 0xF7}, 1, wxMIDI_ERR_BAD_DATA, {}},
};

class SysExFromBytes : public ::testing::TestWithParam<SysExBytesCase>
{};

TEST_P(SysExFromBytes, KeepsTheMessageOrReportsWhy)
{
    const SysExBytesCase& c = GetParam();
    // A heap copy of exactly the array, so that a read past it is caught by
    // the sanitizers.
    std::unique_ptr<wxByte[]> array(new wxByte[c.array.size()]);
    std::copy(c.array.begin(), c.array.end(), array.get());
    // The timestamp is not zero so that the check below can show it being kept even when the bytes
    // are rejected.
    wxMidiSysExMessage msg(array.get(), c.length, 77);
    EXPECT_EQ(msg.GetKind(), wxMIDI_KIND_SYSEX);
    EXPECT_EQ(msg.GetError(), c.error);
    EXPECT_EQ(msg.GetLength(), int(c.kept.size()));
    EXPECT_EQ(BytesOf(msg), c.kept);
    // A message that kept nothing has a null pointer, a length of 0 and a status of 0. Code that
    // uses the bytes has to allow for that.
    EXPECT_EQ(msg.GetBytes() == nullptr, c.kept.empty());
    EXPECT_EQ(msg.GetTimestamp(), 77);
    EXPECT_EQ(msg.GetStatus(), c.kept.empty() ? 0 : 0xF0);
}

INSTANTIATE_TEST_SUITE_P(Table, SysExFromBytes, ::testing::ValuesIn(kSysExBytes));

TEST(SysExFromBytesPointer, NullIsABadPointer)
{
    // The length claims ten bytes, so the pointer has to be checked before any of them is read.
    // The error differs from the one for an empty array, which counts as a bad start.
    wxMidiSysExMessage msg(nullptr, 10, 0);
    EXPECT_EQ(msg.GetError(), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(msg.GetLength(), 0);
}

TEST(ShortMessage, PacksStatusAndDataBytes)
{
    wxMidiShortMessage msg(0xB2, 0x78, 0x00);
    EXPECT_EQ(msg.GetKind(), wxMIDI_KIND_SHORT);
    // 0xB2 is the lowest byte, 0x78 is shifted up by 8 bits and the second data byte, 0, by 16,
    // which gives 0x0078B2.
    EXPECT_EQ(msg.GetEvent().message, 0x0078B2);
    EXPECT_EQ(msg.GetTimestamp(), 0);
    msg.SetTimestamp(99);
    EXPECT_EQ(msg.GetEvent().timestamp, 99);
}

}  // namespace
