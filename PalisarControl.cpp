// The tray menu as the control panel: the port picker, the test alert,
// what came in lately, and settings that apply while the program runs.
#include "PalisarMain.h"

#include <algorithm>
#include <cstdio>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "desktop/Autostart.h"
#include "desktop/FreeMemory.h"
#include "desktop/OpenInEditor.h"
#include "tray/TrayIcon.h"
#include "midi/PortWatcher.h"
#include "midi/midihelpers.h"
#include "midi/PortFollower.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsLookup.h"
#include "osc/OscServer.h"
#include "osc/Venue.h"
#include "voice/Voice.h"
#include "web/BrowserStations.h"

namespace
{

constexpr unsigned TestAlertIdentity = 127;
constexpr int TestAlertMilliseconds = 3000;
// How often at most a tray that keeps its menu built rebuilds it while
// alerts stream in.
constexpr int MenuRefreshMilliseconds = 250;

// A timer that calls a function: the frame's own timer events all go to
// the splash timer's handler.
class CallTimer : public wxTimer
{
public:
    explicit CallTimer(std::function<void()> call) : m_call(std::move(call)) {}
    void Notify() override { m_call(); }

private:
    std::function<void()> m_call;
};

}  // namespace

TrayMenu PalisarFrame::ControlMenu()
{
    TrayMenuState state;
    if (m_ports)
    {
        for (const std::string& name : InputPortNames(*m_ports))
            state.ports.push_back(wxString::FromUTF8(name));
    }
    else if (m_portFollower)
    {
        // No watcher: the ports PortMidi listed when it started. Not asked
        // before the port is looked for, which is what starts PortMidi.
        state.ports = midiHelper::InputDeviceNames();
    }
    state.port = g_settings.MidiInPort;
    // The tray asks for its first menu before the hub is made.
    const std::deque<RecentAlert> recent =
        m_hub ? m_hub->Recent().Entries() : std::deque<RecentAlert>();
    for (const RecentAlert& entry : recent)
        state.recent.push_back(RecentLine(entry));
    state.startsAtLogin = MainStartsAtLogin();
    state.alertOnScreen = AlertOnScreenName();
    if (m_web)
    {
        // The address a tablet opens: the bound address, or this machine's
        // name when every interface is listened on. The token is never
        // shown; where one is set the address says where it goes.
        wxString host = g_settings.WebBind;
        if (host == "0.0.0.0" || host == "::" || host.empty())
            host = wxGetFullHostName();
        if (host.Contains(":"))
            host = "[" + host + "]";
        state.pagesAddress = wxString::Format("http://%s:%d/?station=NAME", host, m_web->Port());
        if (!g_settings.WebToken.empty())
            state.pagesAddress += "&token=(WebToken)";
        for (const PageInfo& page : m_web->Pages())
            state.pages.push_back((page.station.empty() ? wxString("This screen")
                                                        : wxString::FromUTF8(page.station)) +
                                  wxString::FromUTF8(" \xE2\x80\x94 ") +
                                  wxString::FromUTF8(page.peer));
    }

    // Each item's work runs after the menu's own handling: it may rebuild
    // the menu it was chosen from.
    TrayMenuCommands commands = MainTrayCommands();
    commands.choosePort = [this](const wxString& port) {
        CallAfter([this, port] { ChoosePort(port); });
    };
    commands.showTestAlert = [this] { CallAfter([this] { ShowTestAlert(); }); };
    commands.showRecent = [this, entries = recent](size_t row) {
        if (row < entries.size())
            CallAfter([this, entry = entries[row]] { ShowRecent(entry); });
    };
    commands.clearRecent = [this] { CallAfter([this] { ClearRecent(); }); };
    commands.reloadSettings = [this] { CallAfter([this] { ReloadSettings(true); }); };
    commands.openSettingsFile = [this] { CallAfter([this] { OpenSettingsFile(); }); };
    return BuildTrayMenu(state, commands);
}

void PalisarFrame::MenuChangedSoon()
{
    if (!m_trayIcon)
        return;
    if (!m_menuRefresh)
        m_menuRefresh = std::make_unique<CallTimer>([this] {
            if (m_trayIcon)
                m_trayIcon->MenuChanged();
        });
    if (!m_menuRefresh->IsRunning())
        m_menuRefresh->StartOnce(MenuRefreshMilliseconds);
}

void PalisarFrame::ReturnFreeMemorySoon()
{
    if (!m_memoryReturn)
        m_memoryReturn = std::make_unique<CallTimer>([] { ReturnFreeMemory(); });
    if (!m_memoryReturn->IsRunning())
        m_memoryReturn->StartOnce(1000);
}

void PalisarFrame::UpdateTooltip()
{
    if (!m_trayIcon)
        return;
    m_trayIcon->SetTooltip(TrayTooltip(g_settings.MidiInPort, m_portStatus, m_notes.Text()));
}

void PalisarFrame::SwitchPort(const wxString& port)
{
    g_settings.MidiInPort = port;
    m_portFollower->Switch(port, m_ports);
    if (m_trayIcon)
        m_trayIcon->MenuChanged();
}

void PalisarFrame::ChoosePort(const wxString& port)
{
    if (port == g_settings.MidiInPort)
        return;
    SwitchPort(port);
    std::string error;
    if (m_settingsFile.Write("MidiInPort", port, &error))
        // The watcher will see this write; the port in force is already
        // the one written, so it finds no change.
        m_notes.Note("save", wxString());
    else
    {
        // The choice holds for this run all the same.
        Say(std::string("the port choice \"") + Utf8(port) + "\" was not saved in " +
            Utf8(m_settingsFile.Path()) + ": " + error);
        m_notes.Note("save", "Port choice not saved: " + wxString::FromUTF8(error));
    }
    UpdateTooltip();
}

wxString PalisarFrame::AlertOnScreenName() const
{
    const int shown = m_hub ? m_hub->ActiveAlertId() : NoActiveAlert;
    if (shown == NoActiveAlert)
        return wxString();
    if (shown == int(TestAlertIdentity))
        return "the test alert";
    return wxString::Format("alert %d", shown);
}

void PalisarFrame::ShowTestAlert()
{
    // The item is disabled while an alert is up; a menu opened just before
    // one came is not.
    if (const wxString shown = AlertOnScreenName(); !shown.empty())
    {
        Say("the test alert was not shown: " + Utf8(shown) + " is on screen");
        return;
    }
    wxString where = g_settings.MidiInPort;
    if (where.empty() && m_venue && g_settings.OscPort > 0)
        where = wxString::Format("OSC port %d", g_settings.OscPort);
    if (where.empty())
        where = "no port";
    Alert alert;
    alert.identity = TestAlertIdentity;
    alert.command = "F";
    alert.colour = "G";
    alert.text = wxString::FromUTF8("Palisar test \xE2\x80\x94 ") + where;
    alert.options.milliseconds = TestAlertMilliseconds;
    wxLogDebug("Test alert");
    m_hub->Dispatch(alert, AlertOrigin());
}

void PalisarFrame::ShowRecent(const RecentAlert& entry)
{
    Alert alert = entry.alert;
    // Shown again whatever it asked for: a timed show for its time, every
    // other command as a show.
    if (alert.command != "F")
        alert.command = "S";
    m_hub->Dispatch(alert, AlertOrigin());
}

void PalisarFrame::ClearRecent()
{
    m_hub->ClearRecent();
    if (m_trayIcon)
        m_trayIcon->MenuChanged();
}

void PalisarFrame::OpenSettingsFile()
{
    if (!m_settingsFile.MakeIfMissing(wxString(RunningExecutable().c_str(), wxConvFile)))
        return;
    std::string error;
    const std::string path = Utf8(m_settingsFile.Path());
    const EditorFailed failed = [path](const std::string& why) {
        Say(path + " could not be opened: " + why);
    };
    if (!OpenInEditor(m_settingsFile.Path(), failed, &error))
        failed(error);
}

void PalisarFrame::ReloadSettings(bool byHand)
{
    const std::optional<AlertSettings> read = m_settingsFile.ReadAgain(g_settings);
    if (!read)
        return;
    const AlertSettings& fresh = *read;
    const std::vector<ChangedSetting> changed = ChangedSettings(g_settings, fresh);
    const wxString port = g_settings.MidiInPort;
    ApplySettings(fresh, AlertSettings(g_settings));
    if (changed.empty())
    {
        if (byHand)
            Say(std::string("settings read again from ") + Utf8(m_settingsFile.Path()) +
                ": nothing changed");
        return;
    }
    // The alert on screen stays, in the new size, colours and place.
    m_hub->Redraw();
    if (g_settings.MidiInPort != port)
        SwitchPort(g_settings.MidiInPort);
    UpdateTooltip();
    const auto applies = [&](SettingApplies when) {
        return std::any_of(changed.begin(), changed.end(),
                           [when](const ChangedSetting& key) { return key.applies == when; });
    };
    const bool hosting = m_web != nullptr;
    if (applies(SettingApplies::RestartsWeb))
    {
        StopWeb();
        StartWeb();
    }
    else if (m_web)
        m_web->SetName(Utf8(g_settings.Station));
    // The venue learns the hosted stations' names as it starts.
    if (applies(SettingApplies::RestartsOsc) || hosting != (m_web != nullptr))
    {
        Unbind(wxEVT_OSC_ALERT, &PalisarFrame::OnOscAlert, this);
        if (m_web)
            m_web->SetVenue(nullptr);
        if (m_venue)
            m_hub->RemoveObserver(*m_venue);
        m_venue.reset();
        StartVenue();
    }
    // An output port, say, is opened at start only: switching it while
    // acknowledgements may be under way is left to a restart.
    for (const ChangedSetting& key : changed)
        if (key.applies == SettingApplies::NextStart)
            Say(key.key + " changes at the next start");
    // Said once it is in force, in the order of the keys' names.
    std::vector<wxString> names;
    for (const ChangedSetting& key : changed)
        names.push_back(key.key);
    std::sort(names.begin(), names.end());
    wxString keys;
    for (const wxString& name : names)
        keys += (keys.empty() ? "" : ", ") + name;
    Say(std::string("settings changed in ") + Utf8(m_settingsFile.Path()) + ": " + Utf8(keys));
}

void PalisarFrame::ApplySettings(const AlertSettings& fresh, const AlertSettings& before)
{
    g_settings = fresh;
    ApplySplashSettings();
    ApplyWebLook();
    m_hub->SetSplashSeconds(g_settings.SplashDuration);

    // A broken trigger line, or a line probably meant to set a key, must not
    // cost the show the rest of the file, nor stop start-up with a dialog:
    // one line on stderr each, said once, not again at every save.
    if (g_settings.Misspelt != before.Misspelt || g_settings.BadValues != before.BadValues)
    {
        for (const wxString& line : g_settings.Misspelt)
            Say(line);
        for (const wxString& line : g_settings.BadValues)
            Say(line);
    }
    TriggerTable triggers;
    const std::vector<std::string> problems = triggers.Load(g_settings.Triggers);
    if (problems != m_triggerProblems)
        for (const std::string& problem : problems)
            Say(problem);
    m_triggerProblems = problems;
    m_hub->SetTriggers(std::move(triggers));
    m_hub->SetMscDevice(static_cast<unsigned>(g_settings.MscDevice));
}
