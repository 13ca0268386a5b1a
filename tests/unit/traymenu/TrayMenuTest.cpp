// The tray menu as data, which both trays show: what it holds in which
// order, which port is checked, and what the items do.
#include <gtest/gtest.h>

#include "tray/TrayMenu.h"

namespace
{

using Kind = TrayMenuItem::Kind;

// Flattens one level of a menu into strings, so that order, separators and wording are checked in
// one comparison. A separator becomes "---" whatever its label holds. Submenus are not entered: a
// test that wants one passes that item's own `items`.
std::vector<wxString> Labels(const std::vector<TrayMenuItem>& items)
{
    std::vector<wxString> labels;
    for (const TrayMenuItem& item : items)
        labels.push_back(item.kind == Kind::Separator ? "---" : item.label);
    return labels;
}

// The items that existed before keep their places: the title on top, Start
// at login and Exit at the bottom with their ids.
TEST(TrayMenu, NewItemsStandBetweenTheTitleAndStartAtLogin)
{
    // Default state and empty commands are enough to build a menu: commands are stored for later,
    // not called while building. With no pages address in the state there is no "Station pages"
    // entry, which is why ten items are expected.
    const TrayMenu menu = BuildTrayMenu(TrayMenuState(), TrayMenuCommands());
    const std::vector<wxString> expected = {"Velmar's Palisar",
                                            "---",
                                            "MIDI input",
                                            "Show test alert",
                                            "Recent",
                                            "Reload settings",
                                            "Open settings file",
                                            "---",
                                            "Start at login",
                                            "E&xit"};
    // The fixed indexes further down count separators too: 8 is "Start at login" and 9 is "E&xit".
    // An item added above them shifts both.
    EXPECT_EQ(Labels(menu), expected);
    EXPECT_EQ(menu.front().id, TrayMenuTitleId);
    EXPECT_FALSE(menu.front().enabled);
    EXPECT_EQ(menu[8].kind, Kind::Check);
    EXPECT_EQ(menu[8].id, TrayMenuStartAtLoginId);
    EXPECT_EQ(menu[9].id, TrayMenuExitId);
}

TEST(TrayMenu, PortListChecksTheChosenPortOrNone)
{
    // `ports` and `port` are names as the system gives them; `labels` and `checked` are what the
    // menu shows. They differ where a name holds "&": wxWidgets takes a single one in a menu label
    // as a mnemonic mark, so "B & C" must be shown as "B && C".
    const struct
    {
        const char* what;
        std::vector<wxString> ports;
        wxString port;
        std::vector<wxString> labels;
        wxString checked;
    } cases[] = {
        {"the chosen port is there", {"A", "B & C"}, "B & C", {"A", "B && C", "(none)"}, "B && C"},
        {"no port chosen", {"A"}, "", {"A", "(none)"}, "(none)"},
        // Unplugged, it is still the one listened for.
        {"the chosen port is not there",
         {"A"},
         "Gone",
         {"A", "Gone (not there)", "(none)"},
         "Gone (not there)"},
        {"no ports at all", {}, "", {"(none)"}, "(none)"},
        // PortMidi's own list may name two input devices alike.
        {"two ports of one name", {"A", "B", "A"}, "A", {"A", "B", "(none)"}, "A"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TrayMenuState state;
        state.ports = c.ports;
        state.port = c.port;
        const TrayMenu menu = BuildTrayMenu(state, TrayMenuCommands());
        const TrayMenuItem* input = FindMenuItem(menu, "MIDI input");
        // Stops here when the submenu is missing, as the lines after it dereference the pointer.
        // The menu is held in a local variable for as long as the pointer found in it is used.
        ASSERT_TRUE(input);
        EXPECT_EQ(Labels(input->items), c.labels);
        for (const TrayMenuItem& item : input->items)
        {
            EXPECT_EQ(item.kind, Kind::Radio);
            // Compared in both directions: the expected item must be checked and the others must
            // not be. With ports A, B, A the list shows one "A", so a doubled name cannot give two
            // checked items.
            EXPECT_EQ(item.checked, item.label == c.checked) << item.label;
        }
    }
}

// A test alert while another alert is up would be ignored: the item says
// why it cannot be chosen instead of doing nothing.
TEST(TrayMenu, ShowTestAlertIsDisabledSayingWhichAlertIsOnScreen)
{
    // `onScreen` is the wording put in the label's parentheses; empty means that no alert is up.
    const struct
    {
        wxString onScreen;
        wxString label;
        bool enabled;
    } cases[] = {
        {"", "Show test alert", true},
        {"alert 5", "Show test alert (alert 5 is on screen)", false},
        {"the test alert", "Show test alert (the test alert is on screen)", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label.ToStdString());
        TrayMenuState state;
        state.alertOnScreen = c.onScreen;
        const TrayMenu menu = BuildTrayMenu(state, TrayMenuCommands());
        // The item is disabled, not removed, so the count stays ten and index 3 still names it.
        ASSERT_EQ(menu.size(), 10u);
        EXPECT_EQ(menu[3].label, c.label);
        EXPECT_EQ(menu[3].enabled, c.enabled);
    }
}

TEST(TrayMenu, ItemsCallTheirCommandsWithThePortOrRowTheyShow)
{
    // The commands write to this log through references, so it is declared before them and
    // outlives the menu that holds them.
    std::vector<std::string> calls;
    TrayMenuCommands commands;
    commands.choosePort = [&](const wxString& port) {
        calls.push_back("port:" + port.ToStdString());
    };
    commands.showRecent = [&](size_t row) { calls.push_back("recent:" + std::to_string(row)); };
    commands.clearRecent = [&] { calls.push_back("clear"); };
    TrayMenuState state;
    state.ports = {"A & B"};
    state.recent = {"newest", "older"};
    const TrayMenu menu = BuildTrayMenu(state, commands);

    // Looked up by the escaped label, yet the command must receive the plain name "A & B". A
    // command given the label would ask for a port that does not exist.
    FindMenuItem(menu, "A && B")->chosen();
    // "(none)" passes an empty port name, logged as "port:" with nothing after it.
    FindMenuItem(menu, "(none)")->chosen();
    // Rows count from 0 in the order of `state.recent`, so "older", the second entry, arrives as
    // row 1.
    FindMenuItem(menu, "older")->chosen();
    FindMenuItem(menu, "Clear")->chosen();
    EXPECT_EQ(calls, (std::vector<std::string>{"port:A & B", "port:", "recent:1", "clear"}));
}

TEST(TrayMenu, StationPagesAreListedOnlyWhileTheyAreServed)
{
    TrayMenuState state;
    // An empty address leaves the entry out altogether, where "Recent" would stay with a
    // placeholder.
    EXPECT_FALSE(FindMenuItem(BuildTrayMenu(state, {}), "Station pages"));
    state.pagesAddress = "http://stage-pc:8080/?station=NAME";
    const TrayMenu none = BuildTrayMenu(state, {});
    const TrayMenuItem* empty = FindMenuItem(none, "Station pages");
    ASSERT_TRUE(empty);
    EXPECT_EQ(Labels(empty->items),
              (std::vector<wxString>{"http://stage-pc:8080/?station=NAME", "---", "No page open"}));
    // "R&D" carries an ampersand to show that station names are escaped like port names.
    state.pages = {"FOH at 10.0.0.7", "R&D at 10.0.0.8"};
    const TrayMenu two = BuildTrayMenu(state, {});
    const TrayMenuItem* pages = FindMenuItem(two, "Station pages");
    ASSERT_TRUE(pages);
    EXPECT_EQ(Labels(pages->items),
              (std::vector<wxString>{"http://stage-pc:8080/?station=NAME", "---", "FOH at 10.0.0.7",
                                     "R&&D at 10.0.0.8"}));
    // These rows only inform, so none may be enabled; separators are exempt because their enabled
    // flag does not matter here.
    for (const TrayMenuItem& item : pages->items)
        EXPECT_FALSE(item.enabled && item.kind != TrayMenuItem::Kind::Separator) << item.label;
}

TEST(TrayMenu, RecentEndsWithClearWhichIsOffWhileItIsEmpty)
{
    TrayMenuState state;
    const TrayMenu before = BuildTrayMenu(state, {});
    const TrayMenuItem* empty = FindMenuItem(before, "Recent");
    ASSERT_TRUE(empty);
    // The placeholder row is disabled, as there is no recent alert behind it to show.
    EXPECT_EQ(Labels(empty->items), (std::vector<wxString>{"Nothing yet", "---", "Clear"}));
    EXPECT_FALSE(empty->items.front().enabled);
    EXPECT_FALSE(empty->items.back().enabled);

    // Real rows replace the placeholder and keep the order of the state; the menu does not sort
    // them.
    state.recent = {"b", "a"};
    const TrayMenu after = BuildTrayMenu(state, {});
    const TrayMenuItem* two = FindMenuItem(after, "Recent");
    ASSERT_TRUE(two);
    EXPECT_EQ(Labels(two->items), (std::vector<wxString>{"b", "a", "---", "Clear"}));
    EXPECT_TRUE(two->items.back().enabled);
}

}  // namespace
