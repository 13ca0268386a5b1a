// The key table: every key read, reset and compared through its own field,
// what counts as a change of the value in force, and the documentation
// made from it kept in the files a user reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "WaitFor.h"
#include "settings/AlertSettings.h"
#include "settings/SettingsKeys.h"

namespace
{

// Starts from a fresh record each time, so two texts passed to this function never share state.
// LoadText takes the text straight from memory, which lets the tests below run without a settings
// file.
AlertSettings FromText(const std::string& text)
{
    AlertSettings settings;
    settings.LoadText(wxString::FromUTF8(text));
    return settings;
}

// Keeps the order in which ChangedSettings returns the keys and drops everything but their names.
// The tests compare the result with a plain vector, so a wrong order fails just as a wrong name
// does.
std::vector<std::string> ChangedKeys(const std::string& before, const std::string& after)
{
    std::vector<std::string> keys;
    for (const ChangedSetting& changed : ChangedSettings(FromText(before), FromText(after)))
        keys.push_back(changed.key.ToStdString());
    return keys;
}

// A value for each key that differs from its default and that the key
// takes, so that a key whose reader, reset or comparison is wired to
// another key's field shows up.
std::string OtherValue(const SettingKey& key)
{
    const std::string name = key.name.ToStdString();
    // Has to be asked first: a family key stands for numbered keys such as Trigger5, whose value
    // must parse as a whole trigger line before it changes anything.
    if (key.family)
        return "note 1 60 -> show 1 red x";
    if (std::string(key.kind) == "#RRGGBB")
        return "#123456";
    if (std::string(key.kind) == "0 or 1")
        return "1";
    // Two number keys need care. A different number is not always a change: SplashDuration=1 and
    // SplashDuration=2 count as the same further down. Nor is every number taken: Blink=30 is
    // refused there.
    if (std::string(key.kind) == "number")
        return name == "SplashDuration" ? "9" : name == "Blink" ? "3" : "7";
    // Free text. Putting the key's own name into it gives each such key a value no other key gets.
    return "value of " + name;
}

// Walks the whole table, so a newly added key is covered without touching this test, provided
// OtherValue gives a value that the key accepts and that is not its default.
TEST(SettingKeys, EachKeyChangesItsOwnValueAndNoOther)
{
    std::set<std::string> names;
    for (const SettingKey& key : SettingKeys())
    {
        // A family is declared once but read with a number, so "Trigger" is tried as "Trigger5".
        const std::string name = key.name.ToStdString() + (key.family ? "5" : "");
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "declared twice";
        // Compares addresses, not contents: the lookup must hand back this very table entry. For a
        // family this also shows that the numbered name leads to the unnumbered entry.
        EXPECT_EQ(FindSettingKey(wxString(name)), &key);
        // The empty text gives the defaults, so exactly this one name must come back. A key that
        // stored into another key's field would bring up the other name, and one that touched two
        // fields would bring up both.
        EXPECT_EQ(ChangedKeys("", name + "=" + OtherValue(key) + "\n"),
                  std::vector<std::string>{name});
        // Read back as the default, it is no change at all.
        if (!key.family && !key.defaultText.StartsWith("("))
        {
            // A default text that begins with "(" never gets here. Where the table has a
            // commentedValue, that is what gets written; otherwise defaultText is.
            const std::string written = key.commentedValue.empty()
                                            ? key.defaultText.ToStdString()
                                            : key.commentedValue.ToStdString();
            if (std::string(key.kind) != "#RRGGBB")
            {
                // The value written out must load to the same thing as leaving the key out
                // altogether.
                EXPECT_TRUE(ChangedKeys("", name + "=" + written + "\n").empty());
            }
        }
    }
}

// Each row loads both texts into records of their own and compares the records, not the lines.
// That is why "DisplayNumber=+2x" equals "DisplayNumber=2", and why a refused "Blink=30" after
// "Blink=2" leaves 2 in force on both sides.
TEST(SettingKeys, OnlyKeysWhoseValueInForceChangedAreNamed)
{
    const struct
    {
        const char* what;
        std::string before;
        std::string after;
        std::vector<std::string> changed;
    } cases[] = {
        {"nothing but a comment and line ends", "TextSize=20\n", "; new\r\nTextSize=20\r\n", {}},
        {"one value",
         "TextSize=20\nWindowWidth=600\n",
         "TextSize=20\nWindowWidth=800\n",
         {"WindowWidth"}},
        // The reader keeps the last line of a key; so does the comparison.
        {"an earlier repeat does not count", "TextSize=20\n", "TextSize=99\nTextSize=20\n", {}},
        {"added and removed", "TextSize=30\n", "MidiInPort=X\n", {"MidiInPort", "TextSize"}},
        {"a blank after = is part of the value",
         "MidiInPort=X\n",
         "MidiInPort= X\n",
         {"MidiInPort"}},
        {"triggers by number, in number order",
         "Trigger10=note 1 60 -> show 1 R\n",
         "Trigger10=note 1 61 -> show 1 R\nTrigger2=note 1 62 -> hide 1\n",
         {"Trigger2", "Trigger10"}},
        // Keys the program does not read change nothing it does.
        {"unknown keys, comments, keys with blanks",
         "Foo=1\n",
         "Foo=2\n;TextSize=1\n TextSize=3\n",
         {}},
        // A value that is refused sets nothing, so nothing in force changed.
        {"refused values", "Blink=2\n", "Blink=2\nColourG=green\nBlink=30\n", {}},
        {"a trigger line that does not parse", "", "Trigger4=note 99 -> show 1 R\n", {}},
        // The same value in force written another way.
        {"the same number written otherwise",
         "DisplayNumber=2\nSplashDuration=6\n",
         "DisplayNumber=+2x\nSplashDuration=6 seconds\n",
         {}},
        {"file values that keep a timed alert up as long",
         "SplashDuration=1\n",
         "SplashDuration=2\n",
         {}},
        {"a flag written as anything but 1 stays off", "", "TextFit=yes\nAckHides=2\n", {}},
        {"a colour written in other letter case", "ColourR=#ff0000\n", "ColourR= #FF0000\n", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Order counts here. In the trigger row the file has Trigger10 first, and sorting by
        // letters would put it first too, yet Trigger2 must lead because 2 is less than 10.
        EXPECT_EQ(ChangedKeys(c.before, c.after), c.changed);
    }
}

TEST(SettingKeys, AKeyTellsWhenItsNewValueTakesEffect)
{
    // The text names OscPort, MidiOutPort, TextSize, but the checks below expect TextSize first:
    // the result does not follow the order of lines in the file.
    const std::vector<ChangedSetting> changed =
        ChangedSettings(FromText(""), FromText("OscPort=9000\nMidiOutPort=Desk\nTextSize=9\n"));
    // Has to stop the test on a mismatch, since the lines below index the vector.
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(changed[0].key, "TextSize");
    EXPECT_EQ(changed[0].applies, SettingApplies::AtOnce);
    EXPECT_EQ(changed[1].key, "OscPort");
    EXPECT_EQ(changed[1].applies, SettingApplies::RestartsOsc);
    EXPECT_EQ(changed[2].key, "MidiOutPort");
    EXPECT_EQ(changed[2].applies, SettingApplies::NextStart);
}

TEST(SettingKeys, DisplayNumberIsKeptAsReadAndCountedFromOneWhereItIsUsed)
{
    const struct
    {
        int number;
        int displays;
        int index;
    } cases[] = {{0, 2, 0}, {1, 2, 0}, {2, 2, 1}, {3, 2, 0}, {-5, 2, 0}, {2, 1, 0}};
    // The number counts from one and the index from zero, so 2 of 2 gives 1. Whatever does not
    // name a display that is there gives 0: 3 of 2, -5 of 2, and 2 once only one display is left.
    for (const auto& c : cases)
        EXPECT_EQ(DisplayIndex(c.number, c.displays), c.index) << c.number << " of " << c.displays;
    EXPECT_EQ(FromText("DisplayNumber=2\n").DisplayNumber, 2);
}

TEST(SettingKeys, AFileWithNoneOfTheKeysHoldsNoSettings)
{
    const struct
    {
        const char* what;
        std::string text;
        size_t lines;
    } cases[] = {
        {"empty", "", 0},
        {"comments and unknown keys", ";TextSize=1\nFoo=2\n", 0},
        {"bytes that are not a settings file", std::string(4096, '\x93') + "=\x01\n", 0},
        {"a refused value still names a key", "Blink=99\n", 1},
        {"keys and a trigger", "TextSize=1\nTrigger3=x\n", 2},
    };
    // SettingLines counts lines that name a known key, whether or not the value is accepted:
    // "Blink=99" is refused and still counts 1, and "Trigger3=x" counts although it is no valid
    // trigger.
    for (const auto& c : cases)
        EXPECT_EQ(FromText(c.text).SettingLines, c.lines) << c.what;
}

// --- the documentation made from the table ---------------------------------

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps line ends as they are, so comparisons are byte for byte. A file that
    // cannot be opened gives an empty string, which then fails in the caller's marker search or
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The part of `text` between the two marker lines.
std::string Between(const std::string& text, const std::string& begin, const std::string& end)
{
    const size_t from = text.find(begin);
    const size_t to = text.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from)
        return "(markers missing: " + begin + ")";
    // Both markers stay out of the result. With a begin marker of 10 characters at 100 and the end
    // marker at 150, this takes the 40 characters from 110 on.
    return text.substr(from + begin.size(), to - from - begin.size());
}

// PALISAR_WRITE_DOCS=1 (scripts/settings-docs.sh) writes them instead.
bool Writing()
{
    const char* write = std::getenv("PALISAR_WRITE_DOCS");
    return write && std::string(write) == "1";
}

void CheckSection(const std::string& file, const std::string& begin, const std::string& end,
                  const std::string& generated)
{
    const std::string path = testsupport::SourceDir() + "/" + file;
    std::string text = ReadFile(path);
    // In writing mode the section is replaced instead of compared. The markers themselves are left
    // in place, so the next run finds the section again.
    if (Writing())
    {
        const size_t from = text.find(begin);
        const size_t to = text.find(end);
        // These two stop before the arithmetic below could run on npos. They leave only this
        // function, so the caller still goes on to the other files.
        ASSERT_NE(from, std::string::npos) << file;
        ASSERT_NE(to, std::string::npos) << file;
        text.replace(from + begin.size(), to - from - begin.size(), generated);
        WriteFile(path, text);
        return;
    }
    EXPECT_EQ(Between(text, begin, end), generated)
        << file << " is not what the key table says; run scripts/settings-docs.sh";
}

TEST(SettingsDocs, TheReadmeManualAndExampleFileAreMadeFromTheTable)
{
    CheckSection("README.md", "<!-- settings table: made by scripts/settings-docs.sh -->\n",
                 "<!-- end of settings table -->", SettingsReferenceMarkdown());
    CheckSection("packaging/palisar.1", ".\\\" settings table: made by scripts/settings-docs.sh\n",
                 ".\\\" end of settings table", SettingsReferenceRoff());
    const std::string example = testsupport::SourceDir() + "/resources/palisar.ini";
    // The example file is generated whole, so it needs no markers and is written or compared in
    // one piece.
    if (Writing())
        WriteFile(example, ExampleSettingsText());
    else
        EXPECT_EQ(ReadFile(example), ExampleSettingsText())
            << "resources/palisar.ini is not what the key table says; run scripts/settings-docs.sh";
}

TEST(SettingsDocs, TheHelpNamesEveryKey)
{
    const std::string help = SettingsHelpLines();
    for (const SettingKey& key : SettingKeys())
    {
        // The colour letters' keys are one row each: ColourP ... ColourK.
        std::string name = key.name.ToStdString();
        // Swaps the last letter for P, so ColourR is looked up as ColourP, the name with which the
        // shared row begins.
        if (std::string(key.kind) == "#RRGGBB")
            name = name.substr(0, name.size() - 1) + "P";
        EXPECT_NE(help.find(name), std::string::npos) << key.name;
    }
}

}  // namespace
