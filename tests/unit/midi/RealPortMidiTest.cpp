// The device layer on the real PortMidi of this machine, which has no ALSA
// sequencer: the library must start, list no devices and refuse to open
// one, without crashing and with a clean exit.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "midi/wxMidi.h"

namespace
{

TEST(RealPortMidi, IsTheLibraryLoaded)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&Pm_CountDevices), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).find("tests/fakes"), std::string::npos)
        << "loaded from " << info.dli_fname;
}

TEST(RealPortMidi, WithoutDevicesOpeningFailsCleanly)
{
    wxMidiContext* midi = wxMidiContext::GetInstance();
    const int count = midi->CountDevices();
    if (count != 0)
        GTEST_SKIP() << "this machine has " << count
                     << " MIDI devices; the test is for one with none";

    wxMidiInDevice in(0, 5.0);
    EXPECT_FALSE(in.IsInput());
    EXPECT_EQ(in.DeviceName(), "Error: Device not properly created");
    EXPECT_EQ(in.Open(nullptr, 4096), wxMIDI_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(in.Poll(), wxMIDI_ERR_BAD_POINTER);
    wxMidiResult err = 0;
    EXPECT_EQ(in.Read(&err), nullptr);
    EXPECT_EQ(err, wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(in.Flush(), wxMIDI_OK);
    EXPECT_EQ(in.Close(), wxMIDI_ERR_BAD_POINTER);

    wxMidiOutDevice out(0);
    EXPECT_EQ(out.Open(0, nullptr), wxMIDI_ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(out.NoteOn(0, 60, 100), wxMIDI_ERR_BAD_POINTER);
    EXPECT_EQ(out.AllSoundOff(), wxMIDI_OK);
    EXPECT_EQ(out.Close(), wxMIDI_ERR_BAD_POINTER);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxInitializer wx;
    if (!wx.IsOk())
        return 1;
    return RUN_ALL_TESTS();
}
