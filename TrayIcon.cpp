#include "TrayIcon.h"

#include "portwatch/PortFollower.h"

#include <wx/menu.h>

#include "PalisarMain.h"

wxBEGIN_EVENT_TABLE(myTaskBarIcon, wxTaskBarIcon)
    EVT_MENU(myTaskBarIcon::ID_TRAY_EXIT, myTaskBarIcon::OnMenuExit)
wxEND_EVENT_TABLE()

wxMenu* myTaskBarIcon::CreatePopupMenu()
{
    wxMenu* menu = new wxMenu;
    menu->Append(ID_TRAY_TITLE, "Velmar's Palisar");
    menu->Enable(ID_TRAY_TITLE, false);
    menu->AppendSeparator();
    menu->Append(ID_TRAY_EXIT, "E&xit");
    return menu;
}

void myTaskBarIcon::OnMenuExit(wxCommandEvent&)
{
    // Forced, so nothing can veto it. The frame goes on the toolkit's
    // pending-delete list: this icon, which it owns, outlives this handler.
    if (g_mainFrame)
        g_mainFrame->Close(true);
}

wxString TrayTooltip(const wxString& port, PortStatus status)
{
    return "Velmar's Palisar\nPort: " + port + "\n" + PortStatusText(status);
}
