#pragma once
#include <wx/taskbar.h>

class wxMenu;

// The tray icon: the program's only presence while no alert is shown, and
// its only way to be quit.
class myTaskBarIcon : public wxTaskBarIcon {
public:
    explicit myTaskBarIcon(wxTaskBarIconType type = wxTBI_DEFAULT_TYPE) : wxTaskBarIcon(type) {}
    ~myTaskBarIcon() override {}

    enum { ID_TRAY_EXIT = 10001, ID_TRAY_TITLE = 10002 };

    // The toolkit shows the menu and deletes it after use, so a fresh one
    // is built on every right click.
    wxMenu* CreatePopupMenu() override;

private:
    void OnMenuExit(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};

enum class PortStatus;

// "Velmar's Palisar\nPort: <port>\n<status>", the status one of
// "Listening", "Waiting for the port", "No port set".
wxString TrayTooltip(const wxString& port, PortStatus status);
