#include "TrayIcon.h"

#include <cstdio>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "Autostart.h"
#include "OrderlyExit.h"
#include "PalisarMain.h"
#include "settingslookup/SettingsLookup.h"
#include "portwatch/PortFollower.h"

wxBEGIN_EVENT_TABLE(myTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(myTaskBarIcon::ID_TRAY_EXIT, myTaskBarIcon::OnMenuExit)
    EVT_MENU(myTaskBarIcon::ID_TRAY_AUTOSTART, myTaskBarIcon::OnMenuStartAtLogin)
wxEND_EVENT_TABLE()

wxMenu* myTaskBarIcon::CreatePopupMenu()
{
    if (m_exitChosen)
        return nullptr;
    wxMenu* menu = new wxMenu;
    menu->Append(ID_TRAY_TITLE, "Velmar's Palisar");
    menu->Enable(ID_TRAY_TITLE, false);
    menu->AppendSeparator();
    menu->AppendCheckItem(ID_TRAY_AUTOSTART, "Start at login");
    menu->Check(ID_TRAY_AUTOSTART, MainTrayCommands().startsAtLogin());
    menu->Append(ID_TRAY_EXIT, "E&xit");
    return menu;
}

void myTaskBarIcon::OnMenuExit(wxCommandEvent&)
{
    // A right click between Exit and the end would open a menu that waits
    // for a choice; once the frame, and this icon with it, is gone, that
    // menu can neither show nor close, and the program would never end.
    m_exitChosen = true;
    MainTrayCommands().exit();
}

void myTaskBarIcon::OnMenuStartAtLogin(wxCommandEvent& event)
{
    MainTrayCommands().setStartAtLogin(event.IsChecked());
}

wxString TrayTooltip(const wxString& port, PortStatus status, const wxString& note)
{
    const wxString tooltip = "Velmar's Palisar\nPort: " + port + "\n" + PortStatusText(status);
    return note.empty() ? tooltip : tooltip + "\n" + note;
}

TrayCommands MainTrayCommands()
{
    TrayCommands commands;
    // From the toolkit's menu this runs while the menu's own loop does: the
    // frame, and with it the tray that shows the menu, is closed once that
    // loop has ended.
    commands.exit = [] { RequestOrderlyExit(); };
    // This run's own entry: the one for the settings file it was given,
    // or the plain one when it was given none.
    const auto settings = [] {
        return g_altSettingsPath.empty()
                   ? std::string()
                   : ResolveSettingsPath(g_altSettingsPath, RunningExecutable())
                         .ToStdString(wxConvFile);
    };
    commands.startsAtLogin = [settings] { return AutostartEnabled(settings()); };
    commands.setStartAtLogin = [settings](bool on) {
        std::string error;
        const bool done = on ? EnableAutostart(RunningExecutable(), settings(), &error)
                             : DisableAutostart(settings(), &error);
        if (!done)
            wxLogError("Could not change the start at login: %s",
                       wxString(error.c_str(), wxConvFile));
    };
    return commands;
}

namespace
{

// The toolkit's own tray icon behind the common interface.
class TaskBarTray : public DesktopTray
{
public:
    bool SetIcon(const wxIcon& icon, const wxString& tooltip) override
    {
        m_icon = icon;
        return m_taskBarIcon.SetIcon(icon, tooltip);
    }
    void SetTooltip(const wxString& tooltip) override { m_taskBarIcon.SetIcon(m_icon, tooltip); }

private:
    myTaskBarIcon m_taskBarIcon;
    wxIcon m_icon;
};

}  // namespace

std::unique_ptr<DesktopTray> CreateDesktopTray()
{
    switch (FindTrayHost())
    {
        case TrayHost::StatusNotifier:
            std::fputs("Palisar: tray icon as a StatusNotifierItem\n", stderr);
            return CreateIndicatorTray(MainTrayCommands());
        case TrayHost::XEmbed:
            std::fputs("Palisar: tray icon in the XEmbed system tray\n", stderr);
            break;
        case TrayHost::NoTray:
            std::fputs("Palisar: no system tray found; quit with palisar --quit or kill\n", stderr);
            break;
    }
    return std::make_unique<TaskBarTray>();
}
