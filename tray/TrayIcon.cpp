#include "tray/TrayIcon.h"

#include <cstdio>
#include <wx/app.h>
#include <wx/log.h>
#include <wx/menu.h>

#include "desktop/Autostart.h"
#include "desktop/OrderlyExit.h"
#include "settings/AlertSettings.h"
#include "settings/SettingsLookup.h"
#include "midi/PortFollower.h"
#include "voice/Voice.h"

wxBEGIN_EVENT_TABLE(myTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(myTaskBarIcon::ID_TRAY_EXIT, myTaskBarIcon::OnMenuExit)
    EVT_MENU_RANGE(myTaskBarIcon::ID_TRAY_TITLE, myTaskBarIcon::ID_TRAY_LAST_ITEM,
                   myTaskBarIcon::OnMenuItem)
wxEND_EVENT_TABLE()

wxMenu* myTaskBarIcon::CreatePopupMenu()
{
    if (m_exitChosen)
        return nullptr;
    m_actions.clear();
    int nextId = ID_TRAY_FIRST_ITEM;
    return ToWxMenu(m_menu ? m_menu() : MainTrayMenu(), nextId);
}

wxMenu* myTaskBarIcon::ToWxMenu(const TrayMenu& items, int& nextId)
{
    wxMenu* menu = new wxMenu;
    for (const TrayMenuItem& item : items)
    {
        if (item.kind == TrayMenuItem::Kind::Separator)
        {
            menu->AppendSeparator();
            continue;
        }
        if (item.kind == TrayMenuItem::Kind::Submenu)
        {
            wxMenuItem* sub = menu->AppendSubMenu(ToWxMenu(item.items, nextId), item.label);
            sub->Enable(item.enabled);
            continue;
        }
        const int id = item.id != 0 ? item.id : nextId++;
        wxItemKind kind = wxITEM_NORMAL;
        if (item.kind == TrayMenuItem::Kind::Check)
            kind = wxITEM_CHECK;
        else if (item.kind == TrayMenuItem::Kind::Radio)
            kind = wxITEM_RADIO;
        wxMenuItem* added = menu->Append(id, item.label, wxString(), kind);
        if (kind != wxITEM_NORMAL)
            added->Check(item.checked);
        added->Enable(item.enabled);
        if (item.toggled)
            m_actions[id] = item.toggled;
        else if (item.chosen)
            m_actions[id] = [chosen = item.chosen](bool) { chosen(); };
    }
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

void myTaskBarIcon::OnMenuItem(wxCommandEvent& event)
{
    const auto action = m_actions.find(event.GetId());
    if (action != m_actions.end())
        action->second(event.IsChecked());
}

wxString TrayTooltip(const wxString& port, PortStatus status, const wxString& note)
{
    const wxString tooltip = "Velmar's Palisar\nPort: " + port + "\n" + PortStatusText(status);
    return note.empty() ? tooltip : tooltip + "\n" + note;
}

namespace
{

// This run's own autostart entry: the one for the settings file it was
// given, or the plain one when it was given none.
std::string AutostartSettings()
{
    return g_altSettingsPath.empty() ? std::string()
                                     : ResolveSettingsPath(g_altSettingsPath, RunningExecutable())
                                           .ToStdString(wxConvFile);
}

}  // namespace

bool MainStartsAtLogin()
{
    return AutostartEnabled(AutostartSettings());
}

TrayMenu MainTrayMenu()
{
    TrayMenuState state;
    state.startsAtLogin = MainStartsAtLogin();
    return BuildTrayMenu(state, MainTrayCommands());
}

TrayMenuCommands MainTrayCommands()
{
    TrayMenuCommands commands;
    // From the toolkit's menu this runs while the menu's own loop does: the
    // frame, and with it the tray that shows the menu, is closed once that
    // loop has ended.
    commands.exit = [] { RequestOrderlyExit(); };
    commands.setStartAtLogin = [](bool on) {
        std::string error;
        const bool done = on ? EnableAutostart(RunningExecutable(), AutostartSettings(), &error)
                             : DisableAutostart(AutostartSettings(), &error);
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
    explicit TaskBarTray(TrayMenuSource menu) : m_taskBarIcon(wxTBI_DEFAULT_TYPE, std::move(menu))
    {}

    bool SetIcon(const wxIcon& icon, const wxString& tooltip) override
    {
        m_icon = icon;
        return m_taskBarIcon.SetIcon(icon, tooltip);
    }
    void SetTooltip(const wxString& tooltip) override { m_taskBarIcon.SetIcon(m_icon, tooltip); }
    // The menu is built at each right click.

private:
    myTaskBarIcon m_taskBarIcon;
    wxIcon m_icon;
};

}  // namespace

std::unique_ptr<DesktopTray> CreateDesktopTray(TrayMenuSource menu)
{
    switch (FindTrayHost())
    {
        case TrayHost::StatusNotifier:
            Say("tray icon as a StatusNotifierItem");
            return CreateIndicatorTray(std::move(menu));
        case TrayHost::XEmbed: Say("tray icon in the XEmbed system tray"); break;
        case TrayHost::NoTray: Say("no system tray found; quit with palisar --quit or kill"); break;
    }
    return std::make_unique<TaskBarTray>(std::move(menu));
}
