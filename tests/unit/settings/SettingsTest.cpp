// The settings file reader: syntax, number reading, the SplashDuration rule,
// encodings and line ends, read from real files; lines meant as keys that
// are not, and the example settings file.
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <wx/textfile.h>

#include "SettingsFixture.h"
#include "settings/SettingsKeys.h"

namespace
{

struct Expected
{
    int TextSize = 20;
    int DisplayNumber = 0;
    const char* MidiInPort = "";
    int WindowWidth = 600;
    int WindowHeight = 300;
    int SplashDuration = 5;
    int TextFit = 0;
};

void ExpectSettings(const AlertSettings& s, const Expected& e)
{
    EXPECT_EQ(s.TextSize, e.TextSize);
    EXPECT_EQ(s.DisplayNumber, e.DisplayNumber);
    EXPECT_EQ(s.MidiInPort, wxString::FromUTF8(e.MidiInPort));
    EXPECT_EQ(s.WindowWidth, e.WindowWidth);
    EXPECT_EQ(s.WindowHeight, e.WindowHeight);
    EXPECT_EQ(s.SplashDuration, e.SplashDuration);
    EXPECT_EQ(s.TextFit, e.TextFit);
}

class SettingsFile : public settingstest::SettingsFileTest
{
protected:
    AlertSettings LoadText(const std::string& bytes)
    {
        AlertSettings s;
        s.Load(wxString::FromUTF8(m_dir.write("palisar.ini", bytes)));
        return s;
    }
};

struct NumberCase
{
    const char* value;
    int expected;
};

TEST(SettingsNumber, ReadsLikeTheFileMeansIt)
{
    const NumberCase cases[] = {
        {"48", 48},
        {" 48", 48},           // leading blanks are skipped
        {"\t 48", 48},         // tabs too
        {"48px", 48},          // digits count up to the first non-digit
        {"48 ; comment", 48},  // a ";" after the value is just trailing text
        {"+7", 7},
        {"-7", -7},
        {"abc", 0},  // no digits reads as 0, not the default
        {"", 0},
        {"-", 0},    // a sign alone has no digits
        {"- 5", 0},  // no blank allowed between sign and digits
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 0},  // outside the 32-bit range reads as 0
        {"-2147483649", 0},
        {"99999999999999999999999", 0},
        {"007", 7},
        {"\xd9\xa3", 0},  // a non-ASCII digit is no digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadSettingNumber(wxString::FromUTF8(c.value)), c.expected)
            << "value: " << c.value;
}

TEST(SettingsNumber, SplashDurationIsFileValueMinusOneWithinOneToFifteen)
{
    const NumberCase cases[] = {
        {"5", 4},   {"6", 5},   {"2", 1},   {"1", 1},           {"0", 1}, {"-3", 1},
        {"16", 15}, {"17", 15}, {"99", 15}, {"-2147483648", 1},  // the smallest int minus one must not wrap to a large value
        {"abc", 1},
    };
    for (const auto& c : cases)
    {
        AlertSettings s;
        ApplySettingsLine(s, wxString("SplashDuration=") + c.value);
        EXPECT_EQ(s.SplashDuration, c.expected) << "file value: " << c.value;
    }
}

TEST(SettingsNumber, TextFitIsOnOnlyForOne)
{
    const NumberCase cases[] = {
        {"1", 1},      {"0", 0},
        {" 1", 1},      // read like every other number: leading blanks skipped
        {"1 ; on", 1},  // and text after the digits ignored
        {"2", 0},       // anything but 0 or 1 is 0
        {"-1", 0},     {"yes", 0},
        {"", 0},
    };
    for (const auto& c : cases)
    {
        AlertSettings s;
        ApplySettingsLine(s, wxString("TextFit=") + c.value);
        EXPECT_EQ(s.TextFit, c.expected) << "file value: " << c.value;
    }
}

struct LineCase
{
    const char* text;
    Expected expected;
    const char* why;
};

TEST_F(SettingsFile, AppliesTheSyntaxRules)
{
    const LineCase cases[] = {
        {"", {}, "an empty file leaves all defaults"},
        {"; only a comment\n;TextSize=99\n", {}, "comment lines"},
        {"TextSize=48\n", {48}, "plain assignment"},
        {"TextSize= 48\n", {48}, "a blank after = is skipped by the number reader"},
        {"TextSize = 48\n", {}, "a blank before = makes another key"},
        {" TextSize=48\n", {}, "a leading blank makes another key"},
        {" ;TextSize=48\n", {}, "a blank then ; is no comment, and its key matches nothing"},
        {"textsize=48\n", {}, "keys are case-sensitive"},
        {"TextSize=abc\n", {0}, "letters only read as 0"},
        {"TextSize=\n", {0}, "an empty value reads as 0"},
        {"TextSize=10\nTextSize=30\n", {30}, "the last occurrence wins"},
        {"TextSize 48\n", {}, "a line without = is ignored"},
        {"[Section]\nTextSize=12\n[Other]\n", {12}, "sections have no effect"},
        {"MidiInPort=Desk=A\n", {20, 0, "Desk=A"}, "only the first = splits"},
        {"MidiInPort= Desk \n", {20, 0, " Desk "}, "blanks stay part of a port name"},
        {"MidiInPort=Desk\nMidiInPort=\n", {20, 0, ""}, "an empty value sets an empty name"},
        {"MidiInPort=Desk ; main\n", {20, 0, "Desk ; main"}, "a later ; is part of the value"},
        {"DisplayNumber=2\nWindowWidth=1024\nWindowHeight=-5\nSplashDuration=9\n",
         {20, 2, "", 1024, -5, 8},
         "no range checks besides SplashDuration"},
        {"TextSize=48", {48}, "a last line without a line end counts"},
        {"TextFit=1\nTextFit=0\n", {}, "TextFit: the last occurrence wins"},
        {"WindowWidth=0\nWindowHeight=0\nTextFit=1\n",
         {20, 0, "", 0, 0, 5, 1},
         "zero sizes are kept as 0: the alert then takes the display's size"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        ExpectSettings(LoadText(c.text), c.expected);
    }
}

// MscDevice is this receiver's show control device ID: 70..7E are groups
// and 7F the all-call, which no receiver has as its own.
TEST_F(SettingsFile, MscDeviceIsADeviceIdFrom0To111AndNamesAnyOther)
{
    const struct
    {
        const char* file;
        int device;
        const char* bad;  // empty: none
    } cases[] = {
        {"", 0, ""},
        {"MscDevice=111\n", 111, ""},
        {"MscDevice=5\nMscDevice=112\n", 5,
         "settings line 2, \"MscDevice=112\", sets nothing: MscDevice is a number from 0 to 111"},
        {"MscDevice=127\n", 0,
         "settings line 1, \"MscDevice=127\", sets nothing: MscDevice is a number from 0 to 111"},
        {"MscDevice=-1\n", 0,
         "settings line 1, \"MscDevice=-1\", sets nothing: MscDevice is a number from 0 to 111"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const AlertSettings s = LoadText(c.file);
        EXPECT_EQ(s.MscDevice, c.device);
        std::string bad;
        for (const wxString& line : s.BadValues)
            bad += line.utf8_str().data();
        EXPECT_EQ(bad, c.bad);
    }
}

// The keys for the alert's look. A value that cannot be used sets nothing
// and is named, with its line, for the frame to print.
TEST_F(SettingsFile, ReadsBlinkDisplaysAndColoursAndNamesWhatItCannotUse)
{
    const auto colour = [](const std::optional<RgbColour>& c) {
        return c ? RgbColourText(*c) : std::string("-");
    };
    const struct
    {
        const char* file;
        int blink, allDisplays;
        const char* colourR;      // "-": not set
        const char* textColourR;  // "-": not set
        std::vector<std::string> bad;
    } cases[] = {
        {"", 0, 0, "-", "-", {}},
        {"Blink=3\nAllDisplays=1\nColourR=#102030\nTextColourR=#ffff00\n",
         3,
         1,
         "#102030",
         "#FFFF00",
         {}},
        {"ColourR= #102030 \n", 0, 0, "#102030", "-", {}},  // blanks around a colour are no harm
        {"Blink=20\nBlink=21\n",
         20,
         0,
         "-",
         "-",
         {"settings line 2, \"Blink=21\", sets nothing: Blink is a number from 0 to 20"}},
        {"Blink=-1\n",
         0,
         0,
         "-",
         "-",
         {"settings line 1, \"Blink=-1\", sets nothing: Blink is a number from 0 to 20"}},
        {"Blink=abc\n", 0, 0, "-", "-", {}},      // no digits reads as 0, like every number
        {"AllDisplays=2\n", 0, 0, "-", "-", {}},  // only 1 is on
        {"ColourR=#102030\nColourR=red\n",
         0,
         0,
         "#102030",
         "-",
         {"settings line 2, \"ColourR=red\", sets nothing: not a colour as #RRGGBB, so R keeps "
          "its colour"}},
        {"TextColourR=#12345\n",
         0,
         0,
         "-",
         "-",
         {"settings line 1, \"TextColourR=#12345\", sets nothing: not a colour as #RRGGBB, so R "
          "keeps its text colour"}},
        {"ColourX=#102030\ncolourR=#102030\n", 0, 0, "-", "-", {}},  // not keys of ours
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const AlertSettings s = LoadText(c.file);
        EXPECT_EQ(s.Blink, c.blink);
        EXPECT_EQ(s.AllDisplays, c.allDisplays);
        EXPECT_EQ(colour(s.Colour[1]), c.colourR);
        EXPECT_EQ(colour(s.TextColour[1]), c.textColourR);
        std::vector<std::string> bad;
        for (const wxString& line : s.BadValues)
            bad.push_back(line.utf8_str().data());
        EXPECT_EQ(bad, c.bad);
        for (int index : {0, 2, 3, 4, 5, 6, 7, 8})
            EXPECT_FALSE(s.Colour[index] || s.TextColour[index]) << "letter index " << index;
    }
    // Every letter has its two keys.
    const AlertSettings all = LoadText(
        "ColourP=#000001\nColourG=#000002\nColourB=#000003\nColourY=#000004\nColourO=#000005\n"
        "ColourE=#000006\nColourW=#000007\nColourK=#000008\nTextColourK=#000009\n");
    EXPECT_EQ(colour(all.Colour[0]), "#000001");
    EXPECT_EQ(colour(all.Colour[2]), "#000002");
    EXPECT_EQ(colour(all.Colour[8]), "#000008");
    EXPECT_EQ(colour(all.TextColour[8]), "#000009");
    EXPECT_FALSE(all.Colour[1]);
}

TEST_F(SettingsFile, LoadResetsEarlierValuesToDefaults)
{
    AlertSettings s;
    s.Load(wxString::FromUTF8(m_dir.write("a.ini", "TextSize=48\nMidiInPort=Desk\n")));
    s.Load(wxString::FromUTF8(m_dir.write("b.ini", "WindowWidth=10\n")));
    ExpectSettings(s, {20, 0, "", 10});
}

TEST_F(SettingsFile, MissingFileReportsAnErrorAndKeepsDefaults)
{
    AlertSettings s;
    s.TextSize = 99;
    s.Load(wxString::FromUTF8(m_dir.file("does-not-exist.ini")));
    ExpectSettings(s, {});
    EXPECT_GE(m_log.errors, 1);
}

TEST(SettingsLine, AKeyOfOursButForBlanksOrLetterCaseIsAnsweredWithWhatWasMeant)
{
    const struct
    {
        const char* line;
        const char* meant;  // empty: nothing to say
    } cases[] = {
        {"MidiInPort = Desk A", "MidiInPort=Desk A"},  // blanks around "=" on both sides
        {"Trigger 10=", "Trigger10="},                 // a blank inside the key, empty value
        {" TextSize=48", "TextSize=48"},               // a leading blank
        {"textsize=48", "TextSize=48"},                // letter case
        {"Text Fit\t=1", "TextFit=1"},
        {"TRIGGER5 = note 1 60 -> show 1 red Go", "Trigger5=note 1 60 -> show 1 red Go"},
        {"TextSize=48", ""},          // sets something
        {"TextSize= 48", ""},         // so does this: the blank is the value's
        {"MidiInPort=Desk = A", ""},  // only the first "=" splits
        {"Trigger12=", ""},           // a trigger key, however empty
        {";TextSize = 48", ""},       // a comment
        {" ;TextSize=48", ""},        // nothing like a key of ours
        {"TextSize 48", ""},          // no "="
        {"Colour = red", ""},         // not ours
        {"Trigger = note 1 60", ""},  // a trigger needs its number
        {"Trigger1x=", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeantSettingsLine(wxString::FromUTF8(c.line)), wxString::FromUTF8(c.meant))
            << c.line;
}

TEST_F(SettingsFile, EachLineMeantAsAKeyIsNamedByNumberAndStillSetsNothing)
{
    const std::string longValue(10000, 'x');
    const AlertSettings s =
        LoadText("TextSize=48\nMidiInPort = Desk\n; fine\nTrigger 7=" + longValue + "\n");
    ExpectSettings(s, {48});
    ASSERT_EQ(s.Misspelt.size(), 2u);
    EXPECT_EQ(s.Misspelt[0], "settings line 2, \"MidiInPort = Desk\", sets nothing; did you mean "
                             "\"MidiInPort=Desk\"?");
    // A line of any length is quoted short.
    EXPECT_TRUE(s.Misspelt[1].StartsWith("settings line 4, \"Trigger 7=xxx")) << s.Misspelt[1];
    EXPECT_LT(s.Misspelt[1].length(), 300u) << s.Misspelt[1];
}

// The example file is what a new user copies: every key must be in it, and
// a value shown commented out must be what the program does without it.
TEST(SampleSettings, NamesEveryKeyAndEachCommentedOutValueIsTheDefault)
{
    wxTextFile file;
    ASSERT_TRUE(file.Open(wxString::FromUTF8(testsupport::SourceDir() + "/resources/palisar.ini")));
    std::vector<wxString> lines;
    for (size_t i = 0; i < file.GetLineCount(); ++i)
        lines.push_back(file.GetLine(i));

    for (const SettingKey& entry : SettingKeys())
    {
        const wxString key = entry.name;
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const wxString& line) {
                                    const wxString bare = line.StartsWith(";") ? line.Mid(1) : line;
                                    return bare.StartsWith(key) && bare.Find('=') != wxNOT_FOUND;
                                }))
            << key << " is not in the sample";
    }

    const AlertSettings defaults;
    for (const wxString& line : lines)
    {
        if (!line.StartsWith(";") || line.Find('=') == wxNOT_FOUND || line.StartsWith(";Trigger"))
            continue;
        SCOPED_TRACE(line.utf8_str().data());
        AlertSettings s;
        ApplySettingsLine(s, line.Mid(1));
        EXPECT_EQ(s.TextSize, defaults.TextSize);
        EXPECT_EQ(s.DisplayNumber, defaults.DisplayNumber);
        EXPECT_EQ(s.WindowWidth, defaults.WindowWidth);
        EXPECT_EQ(s.WindowHeight, defaults.WindowHeight);
        EXPECT_EQ(s.SplashDuration, defaults.SplashDuration);
        EXPECT_EQ(s.TextFit, defaults.TextFit);
        EXPECT_EQ(s.OscPort, defaults.OscPort);
        EXPECT_EQ(s.OscBind, defaults.OscBind);
        EXPECT_EQ(s.MidiInPort, defaults.MidiInPort);
        EXPECT_EQ(s.Station, defaults.Station);
        EXPECT_EQ(s.OscGroup, defaults.OscGroup);
        EXPECT_EQ(s.OscInterface, defaults.OscInterface);
        EXPECT_EQ(s.OscFeedback, defaults.OscFeedback);
        EXPECT_EQ(s.OscFeedbackTtl, defaults.OscFeedbackTtl);
        EXPECT_EQ(s.OscAllow, defaults.OscAllow);
        EXPECT_EQ(s.MidiOutPort, defaults.MidiOutPort);
        EXPECT_EQ(s.AckHides, defaults.AckHides);
        EXPECT_EQ(s.MscDevice, defaults.MscDevice);
        EXPECT_EQ(s.Blink, defaults.Blink);
        EXPECT_EQ(s.AllDisplays, defaults.AllDisplays);
        // A colour written out is the one the letter has without it.
        for (int index = 0; index < ColourCount; ++index)
        {
            const ColourPair colours = LetterColours(index, s.Colour[index], s.TextColour[index]);
            const ColourPair builtIn = BuiltInColours(index);
            EXPECT_EQ(RgbColourText(colours.fill), RgbColourText(builtIn.fill));
            EXPECT_EQ(RgbColourText(colours.text), RgbColourText(builtIn.text));
        }
        EXPECT_TRUE(MeantSettingsLine(line.Mid(1)).empty()) << "not a key as it is spelt";
    }

    // As it stands: the port every Linux desktop has, text that fits, and
    // OSC on this machine only, which takes a first alert where there is
    // no MIDI sequencer at all.
    AlertSettings sample;
    sample.Load(wxString::FromUTF8(testsupport::SourceDir() + "/resources/palisar.ini"));
    EXPECT_EQ(sample.MidiInPort, "Midi Through Port-0");
    EXPECT_EQ(sample.TextFit, 1);
    EXPECT_EQ(sample.OscPort, 9000);
    EXPECT_EQ(sample.OscBind, defaults.OscBind);
    EXPECT_EQ(defaults.OscBind, "127.0.0.1");
    EXPECT_EQ(defaults.OscPort, 0) << "a settings file without OscPort has no OSC, as ever";
    EXPECT_TRUE(sample.Misspelt.empty());
    EXPECT_TRUE(sample.BadValues.empty());
}

struct FileCase
{
    const char* file;
    Expected expected;
};

TEST_F(SettingsFile, ReadsEncodingsAndLineEndsFromRealFiles)
{
    const FileCase cases[] = {
        {"crlf.ini", {48, 2, "Stage Desk", 800, 200, 5}},
        {"cr-only.ini", {48, 2, "Stage Desk", 800, 200, 5}},
        {"utf8-bom.ini", {48, 0, "B\xc3\xbchne 1"}},  // the BOM is not part of the first key
        {"utf16le-bom.ini", {48, 0, "B\xc3\xbchne 1"}},
        {"latin1.ini", {48, 0, "B\xc3\xbchne 1"}},  // not UTF-8: 8-bit fallback
        {"comments-only.ini", {}},
        {"sections-and-repeats.ini", {30, 3, "Port=A"}},
    };
    const std::string dir = testsupport::SourceDir() + "/tests/data/settings/";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        AlertSettings s;
        s.Load(wxString::FromUTF8(dir + c.file));
        ExpectSettings(s, c.expected);
    }
}

}  // namespace
