// The recent alerts the tray menu lists: newest first, ten at most, and a
// text cut to forty characters without splitting one.
#include <gtest/gtest.h>

#include "alert/RecentAlerts.h"

namespace
{

RecentAlert Entry(unsigned id, const wxString& text = "t")
{
    RecentAlert entry;
    entry.hour = 9;
    entry.minute = 5;
    entry.second = 7;
    entry.origin = "Palisar Test In";
    entry.alert.identity = id;
    entry.alert.command = "S";
    entry.alert.colour = "G";
    entry.alert.text = text;
    return entry;
}

TEST(RecentAlerts, KeepsTheLastTenNewestFirst)
{
    RecentAlerts recent;
    for (unsigned id = 1; id <= 13; ++id)
        recent.Add(Entry(id));
    ASSERT_EQ(recent.Entries().size(), RecentAlerts::Capacity);
    EXPECT_EQ(recent.Entries().front().alert.identity, 13u);
    EXPECT_EQ(recent.Entries().back().alert.identity, 4u);
    recent.Clear();
    EXPECT_TRUE(recent.Entries().empty());
}

TEST(RecentAlerts, ARowSaysWhenWhereFromCommandIdentityColourAndText)
{
    EXPECT_EQ(RecentLine(Entry(42, "Hello")), "09:05:07  Palisar Test In  S 42 G  Hello");

    // The colour the alert has: a fill of its own, not the letter it
    // travels with; a hide shows none.
    RecentAlert own = Entry(5, "Standby");
    own.alert.colour = "E";
    own.alert.options.fill = RgbColour{0xFF, 0x88, 0x00};
    EXPECT_EQ(RecentLine(own), "09:05:07  Palisar Test In  S 5 #FF8800  Standby");
    RecentAlert hide = Entry(1, "");
    hide.alert.command = "H";
    hide.alert.colour = "E";
    EXPECT_EQ(RecentLine(hide), "09:05:07  Palisar Test In  H 1 -  ");
}

wxString U(const char* utf8)
{
    return wxString::FromUTF8(utf8);
}

TEST(RecentAlerts, TextIsCutToFortyCharactersBetweenCharacters)
{
    const wxString forty(wxUniChar('a'), 40);
    const wxString ellipsis = U("…");
    const struct
    {
        const char* what;
        wxString text;
        wxString shown;
    } cases[] = {
        {"forty stay whole", forty, forty},
        {"forty-one are cut", forty + "b", forty + ellipsis},
        {"empty", "", ""},
        // Characters beyond Latin-1 and outside the 16-bit plane count as one.
        {"two-byte and four-byte characters", wxString(wxUniChar(0x00E9), 39) + U("𝄞x"),
         wxString(wxUniChar(0x00E9), 39) + U("𝄞") + ellipsis},
        // A base letter at the cut keeps its accent or goes with it.
        {"a combining accent at the cut", wxString(wxUniChar('a'), 39) + U("e\xCC\x81z"),
         wxString(wxUniChar('a'), 39) + ellipsis},
        {"line ends and tabs become blanks", "one\ntwo\r\tthree", "one two  three"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShortText(c.text), c.shown);
    }
}

}  // namespace
