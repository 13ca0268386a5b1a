// The hidden main frame and the tray icon, built in process: what the frame
// holds, what the tray menu offers, and how the display number is settled.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "desktop/Autostart.h"
#include "GuiTest.h"
#include "PalisarMain.h"
#include "tray/TrayIcon.h"
#include "midi/PortFollower.h"

namespace
{

using testsupport::TempDir;
using testsupport::WaitForGui;

// Builds the main frame on a settings file of the test's own, and closes it
// again at the end of the test.
class MainFrame : public ::testing::Test
{
protected:
    PalisarFrame* Start(const std::string& settings)
    {
        g_altSettingsPath = wxString::FromUTF8(m_dir.write("palisar.ini", settings));
        m_frame = new PalisarFrame(nullptr, wxID_ANY);
        return m_frame;
    }
    void TearDown() override
    {
        if (m_frame)
            m_frame->Destroy();
        testsupport::PumpEvents();
    }

    TempDir m_dir;
    PalisarFrame* m_frame = nullptr;
};

TEST_F(MainFrame, IsHiddenAndHoldsItsMenusStatusBarAndDummyText)
{
    PalisarFrame* frame = Start("MidiInPort=\n");
    EXPECT_FALSE(frame->IsShown());

    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "Help");
    wxMenuItem* quit = bar->FindItem(PalisarFrame::ID_MENU_QUIT);
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->GetItemLabel(), "Quit\tAlt-F4");
    EXPECT_EQ(quit->GetHelp(), "Quit the application");
    wxMenuItem* about = bar->FindItem(PalisarFrame::ID_MENU_ABOUT);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->GetItemLabel(), "About\tF1");
    EXPECT_EQ(about->GetHelp(), "Show info about this application");

    ASSERT_TRUE(frame->GetStatusBar());
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
    auto* text = dynamic_cast<wxStaticText*>(wxWindow::FindWindowByName("ID_STATICTEXT1", frame));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetLabel(), "Dummy Window");
}

TEST_F(MainFrame, QuitClosesTheFrame)
{
    PalisarFrame* frame = Start("MidiInPort=\n");
    wxCommandEvent quit(wxEVT_MENU, PalisarFrame::ID_MENU_QUIT);
    frame->ProcessWindowEvent(quit);
    m_frame = nullptr;  // the toolkit destroys it
    EXPECT_TRUE(
        WaitForGui("frame destroyed", [&] { return wxTopLevelWindows.Find(frame) == nullptr; }));
    EXPECT_EQ(g_mainFrame, frame) << "g_mainFrame is set once and never cleared";
}

// The setting stays as read; where it is used it names a valid display.
TEST_F(MainFrame, DisplayNumberNamesAValidDisplay)
{
    const int displays = static_cast<int>(wxDisplay::GetCount());
    ASSERT_GE(displays, 1);
    struct Case
    {
        const char* settings;
        int expected;
    } const cases[] = {
        {"", 0},  // absent: the first display
        {"DisplayNumber=0\n", 0},
        {"DisplayNumber=1\n", 0},
        {"DisplayNumber=-4\n", 0},
        {"DisplayNumber=99\n", 0},  // beyond the displays present
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.settings);
        Start(c.settings);
        EXPECT_EQ(DisplayIndex(g_settings.DisplayNumber, displays), c.expected);
        m_frame->Destroy();
        m_frame = nullptr;
        testsupport::PumpEvents();
    }
}

// The check mark is read from the autostart entry on every request, so a
// change made by a script shows at the next right click.
// Start at login is ticked by this run's own entry only: the plain one for
// a run given no settings file, the settings file's own otherwise.
TEST(TrayIcon, MenuHoldsTheTitleTheControlPanelStartAtLoginAndExit)
{
    TempDir config;
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::filesystem::create_directories(config.file("autostart"));
    const std::string show = config.write("show.ini", "");
    const std::string showEntry = AutostartEntryName(show);

    const struct
    {
        const char* run;
        std::string settings;  // g_altSettingsPath
        std::string entry;     // the one entry there is, if any
        bool ticked;
    } cases[] = {
        {"no settings file, no entry", "", "", false},
        {"no settings file, the plain entry", "", "palisar.desktop", true},
        {"a settings file, the plain entry", show, "palisar.desktop", false},
        {"a settings file, its own entry", show, showEntry, true},
        {"a settings file, no entry", show, "", false},
    };
    myTaskBarIcon icon;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.run);
        g_altSettingsPath = wxString::FromUTF8(c.settings);
        for (const auto& file : std::filesystem::directory_iterator(config.file("autostart")))
            std::filesystem::remove(file.path());
        if (!c.entry.empty())
            config.write("autostart/" + c.entry, "[Desktop Entry]\n");
        std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
        ASSERT_TRUE(menu);
        std::vector<wxString> labels;
        for (const wxMenuItem* item : menu->GetMenuItems())
            labels.push_back(item->IsSeparator() ? "---" : item->GetItemLabel());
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
        ASSERT_EQ(labels, expected);
        const wxMenuItemList& items = menu->GetMenuItems();
        auto it = items.begin();
        wxMenuItem* title = *it++;
        wxMenuItem* separator = *it++;
        wxMenuItem* ports = *it;
        std::advance(it, 6);
        wxMenuItem* login = *it++;
        wxMenuItem* exit = *it;
        ASSERT_TRUE(ports->IsSubMenu());
        // With no frame there is no port to list: "(none)" alone, checked.
        ASSERT_EQ(ports->GetSubMenu()->GetMenuItemCount(), 1u);
        EXPECT_TRUE(ports->GetSubMenu()->FindItemByPosition(0)->IsChecked());
        EXPECT_EQ(title->GetId(), 10002);
        EXPECT_EQ(title->GetItemLabel(), "Velmar's Palisar");
        EXPECT_FALSE(title->IsEnabled());
        EXPECT_TRUE(separator->IsSeparator());
        EXPECT_EQ(login->GetItemLabel(), "Start at login");
        EXPECT_TRUE(login->IsCheckable());
        EXPECT_EQ(login->IsChecked(), c.ticked);
        EXPECT_EQ(exit->GetId(), 10001);
        EXPECT_EQ(exit->GetItemLabel(), "E&xit");
        EXPECT_TRUE(exit->IsEnabled());
        EXPECT_TRUE(title->GetHelp().empty() && exit->GetHelp().empty());
    }

    g_altSettingsPath.clear();
    if (before)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(TrayIcon, TooltipNamesTheProgramThePortAndWhetherItListens)
{
    EXPECT_EQ(TrayTooltip("Midi Through Port-0", PortStatus::Listening),
              "Velmar's Palisar\nPort: Midi Through Port-0\nListening");
    EXPECT_EQ(TrayTooltip("VirMIDI 1-0", PortStatus::Waiting),
              "Velmar's Palisar\nPort: VirMIDI 1-0\nWaiting for the port");
    EXPECT_EQ(TrayTooltip("", PortStatus::NoPortSet), "Velmar's Palisar\nPort: \nNo port set");
    // A first start says where the settings file it made is.
    EXPECT_EQ(TrayTooltip("Midi Through Port-0", PortStatus::Listening,
                          "New settings file: /home/u/.config/palisar/palisar.ini"),
              "Velmar's Palisar\nPort: Midi Through Port-0\nListening\n"
              "New settings file: /home/u/.config/palisar/palisar.ini");
}

}  // namespace
