#pragma once
#include <cstdint>
#include <wx/frame.h>
#include <wx/hashmap.h>
#include <wx/timer.h>

#include "alert/AlertHub.h"
#include "display/SplashAlert.h"
#include "midi/PortWatcher.h"
#include "settings/AlertSettings.h"
#include "settings/SettingsSession.h"
#include "tray/TrayMenu.h"
#include "voice/Voice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class AlertOutput;
class wxPanel;
class wxStaticText;
class wxStatusBar;
class DesktopTray;
class PortFollower;
class PortWatcher;
class SettingsWatcher;
enum class PortStatus;
class Venue;
class BrowserStations;
class HostedStations;
class wxThreadEvent;

// OSC alerts are waiting: the OSC thread wakes the GUI thread with it.
wxDECLARE_EVENT(wxEVT_OSC_ALERT, wxThreadEvent);
// The station pages have news: the server's threads wake the GUI thread.
wxDECLARE_EVENT(wxEVT_WEB_PAGES, wxThreadEvent);

// The hidden main frame: never shown, it is the toolkit's top window (the
// program runs as long as it exists) and owns everything that lives for
// the whole run. Its constructor performs the start-up, its destructor the
// shutdown.
class PalisarFrame : public wxFrame
{
public:
    PalisarFrame(wxWindow* parent, wxWindowID id = wxID_ANY);
    ~PalisarFrame() override;

    static const long ID_STATICTEXT1;
    static const long ID_PANEL1;
    static const long ID_MENU_QUIT;
    static const long ID_MENU_ABOUT;
    static const long ID_STATUSBAR1;

    // The tray menu, the program's control panel, as it is now: the ports
    // there are, what came in lately, and what each item does.
    TrayMenu ControlMenu();

private:
    void BuildWindowContents();
    void LoadSettings();
    void CreateTrayIcon();
    void SetUpAlerts();
    // The OSC road and what a venue adds to it (stations, the group,
    // feedback, acknowledgements), as far as the settings ask for it.
    void StartVenue();
    // The station pages, when WebPort asks for them.
    void StartWeb();
    void StopWeb();
    // What the pages take from the settings: colours, blinks, the time of
    // a timed show.
    void ApplyWebLook();
    // Gives the splash manager everything it takes from the settings: size,
    // text size and fitting, blinks, every display, the letters' colours.
    void ApplySplashSettings();

    void OnQuit(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnMidi(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnOscAlert(wxThreadEvent& event);
    void OnWebPages(wxThreadEvent& event);
    // The watcher saw ports start or end.
    void OnPortsChanged(wxThreadEvent& event);
    // The tray tooltip's third line follows the port's status.
    void ShowPortStatus(PortStatus status);

    // The control panel's items (PalisarControl.cpp). Chosen from either
    // tray's menu; each runs once the menu's own handling is over.
    void ChoosePort(const wxString& port);
    void ShowTestAlert();
    // The alert on screen as the tray menu names it; empty for none.
    wxString AlertOnScreenName() const;
    void ShowRecent(const RecentAlert& entry);
    void ClearRecent();
    void OpenSettingsFile();
    // Reads the settings file again as at start and applies what changed;
    // `byHand` from the menu, else because the file was saved.
    void ReloadSettings(bool byHand);
    // Puts `fresh` in force (g_settings, the splash manager, the hub), at
    // start and on every reload, saying what is wrong with the file unless
    // it was said for `before` already.
    void ApplySettings(const AlertSettings& fresh, const AlertSettings& before);
    // Listens on `port` from now on, closing the one open before.
    void SwitchPort(const wxString& port);
    void UpdateTooltip();
    // Recent changes with every alert: a tray that keeps its menu built
    // is told at most a few times a second, however fast alerts come.
    void MenuChangedSoon();
    // Memory a flood took goes back to the system a second later, once
    // however many floods come.
    void ReturnFreeMemorySoon();

    wxPanel* Panel1 = nullptr;
    wxStaticText* StaticText1 = nullptr;
    wxStatusBar* StatusBar1 = nullptr;
    DesktopTray* m_trayIcon = nullptr;
    SplashAlert m_splash;
    wxTimer* m_timer = nullptr;
    // The splash manager and timer as the hub sees them, and the hub that
    // every alert goes through.
    std::unique_ptr<AlertOutput> m_alertWindow;
    std::unique_ptr<AlertHub> m_hub;
    std::unique_ptr<AlertObserver> m_menuFollowsScreen;
    // The tray tooltip's notes: a settings file made by this start, a port
    // choice that was not saved.
    TooltipNotes m_notes;
    std::unique_ptr<Venue> m_venue;
    // The stations hosted for browsers, named for the OSC side, and the
    // pages; the names outlive every venue and server started.
    std::shared_ptr<HostedStations> m_hosted;
    std::unique_ptr<BrowserStations> m_web;
    std::unique_ptr<PortWatcher> m_portWatcher;
    std::unique_ptr<PortFollower> m_portFollower;

    // The settings file of this run, and what was wrong with its triggers
    // when last said.
    SettingsSession m_settingsFile;
    std::vector<std::string> m_triggerProblems;
    // The input ports the watcher reported last (nothing without one).
    std::optional<WatchedPorts> m_ports;
    PortStatus m_portStatus{};
    std::unique_ptr<wxTimer> m_menuRefresh;
    std::unique_ptr<wxTimer> m_memoryReturn;

    wxDECLARE_EVENT_TABLE();
};

extern PalisarFrame* g_mainFrame;
// Identity of the alert on screen, -1 for none. GUI thread only.
extern int g_activeAlertId;

// The settings file read when no path is given: the executable's name with
// ".ini". Also makes the executable's directory the working directory, so
// that this name, and a relative path from the command line, resolve there.
wxString DefaultSettingsPath();
