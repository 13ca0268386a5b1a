#include "PalisarMain.h"

#include <algorithm>
#include <cstdio>
#include <wx/datetime.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/platinfo.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "tray/AppIcon.h"
#include "desktop/Autostart.h"
#include "tray/TrayIcon.h"
#include "midi/midihelpers.h"
#include "midi/PortFollower.h"
#include "midi/PortWatcher.h"
#include "settings/SettingsLookup.h"
#include "PalisarVersion.h"
#include "display/textwindow.h"
#include "osc/OscServer.h"
#include "osc/Venue.h"
#include "midi/wxMidi.h"
#include "voice/Voice.h"
#include "web/BrowserStations.h"

namespace
{

// A batch of OSC requests this large is a flood: its memory is given back
// once it is over.
constexpr size_t kLargeOscBatch = 1000;

}  // namespace

// OSC requests are waiting: the OSC thread wakes the GUI thread with it.
wxDEFINE_EVENT(wxEVT_OSC_ALERT, wxThreadEvent);
wxDEFINE_EVENT(wxEVT_WEB_PAGES, wxThreadEvent);

PalisarFrame* g_mainFrame = nullptr;
int g_activeAlertId = -1;

const long PalisarFrame::ID_STATICTEXT1 = wxNewId();
const long PalisarFrame::ID_PANEL1 = wxNewId();
const long PalisarFrame::ID_MENU_QUIT = wxNewId();
const long PalisarFrame::ID_MENU_ABOUT = wxNewId();
const long PalisarFrame::ID_STATUSBAR1 = wxNewId();

wxBEGIN_EVENT_TABLE(PalisarFrame, wxFrame)
    EVT_COMMAND(wxID_ANY, wxEVT_MIDI_PENDING, PalisarFrame::OnMidi)
    EVT_TIMER(wxID_ANY, PalisarFrame::OnTimer)
wxEND_EVENT_TABLE()

namespace
{

// The dispatch's view of the frame: the one alert window on the configured
// display, and the splash timer.
class FrameAlertOutput : public AlertOutput
{
public:
    FrameAlertOutput(SplashAlert& splash, wxTimer& timer) : m_splash(splash), m_timer(timer) {}

    void Show(const AlertLook& look) override
    {
        m_splash.show(
            look, DisplayIndex(g_settings.DisplayNumber, static_cast<int>(wxDisplay::GetCount())));
    }
    void Hide() override { m_splash.hide(); }
    void StartSplashTimer(int milliseconds) override { m_timer.StartOnce(milliseconds); }
    void StopSplashTimer() override { m_timer.Stop(); }

private:
    SplashAlert& m_splash;
    wxTimer& m_timer;
};

// The tray menu says whether a test alert can be shown: it is built anew
// whenever what is on screen changes, by whichever road.
class MenuFollowsScreen : public AlertObserver
{
public:
    explicit MenuFollowsScreen(std::function<void()> changed) : m_changed(std::move(changed)) {}
    void Applied(const Alert&, int before, int after, const AlertOrigin&) override
    {
        if (before != after)
            m_changed();
    }
    void Expired(int) override { m_changed(); }
    void Settled() override {}
    void Acknowledged(const ShownAlert&) override {}

private:
    std::function<void()> m_changed;
};

}  // namespace

wxString DefaultSettingsPath()
{
    const wxFileName exe(wxStandardPaths::Get().GetExecutablePath());
    wxSetWorkingDirectory(exe.GetPath(wxPATH_GET_VOLUME));
    return exe.GetName() + ".ini";
}

PalisarFrame::PalisarFrame(wxWindow* parent, wxWindowID id)
{
    Create(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
           "id");
    BuildWindowContents();
    g_mainFrame = this;
    GiveAppIcon(*this);
    LoadSettings();
    CreateTrayIcon();
    SetUpAlerts();
}

void PalisarFrame::BuildWindowContents()
{
    SetClientSize(wxSize(400, 106));
    Panel1 = new wxPanel(this, ID_PANEL1, wxPoint(240, 312), wxDefaultSize, wxTAB_TRAVERSAL,
                         "ID_PANEL1");
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    StaticText1 = new wxStaticText(Panel1, ID_STATICTEXT1, _("Dummy Window"), wxDefaultPosition,
                                   wxDefaultSize, 0, "ID_STATICTEXT1");
    sizer->Add(StaticText1, 1, wxALL | wxEXPAND, 5);
    Panel1->SetSizer(sizer);
    sizer->Fit(Panel1);
    sizer->SetSizeHints(Panel1);

    wxMenuBar* menuBar = new wxMenuBar();
    wxMenu* fileMenu = new wxMenu();
    fileMenu->Append(new wxMenuItem(fileMenu, ID_MENU_QUIT, _("Quit\tAlt-F4"),
                                    _("Quit the application"), wxITEM_NORMAL));
    menuBar->Append(fileMenu, _("&File"));
    wxMenu* helpMenu = new wxMenu();
    helpMenu->Append(new wxMenuItem(helpMenu, ID_MENU_ABOUT, _("About\tF1"),
                                    _("Show info about this application"), wxITEM_NORMAL));
    menuBar->Append(helpMenu, _("Help"));
    SetMenuBar(menuBar);

    StatusBar1 = new wxStatusBar(this, ID_STATUSBAR1, 0, "ID_STATUSBAR1");
    const int widths[1] = {-1};
    const int styles[1] = {wxSB_NORMAL};
    StatusBar1->SetFieldsCount(1, widths);
    StatusBar1->SetStatusStyles(1, styles);
    SetStatusBar(StatusBar1);

    Connect(ID_MENU_QUIT, wxEVT_COMMAND_MENU_SELECTED, wxCommandEventHandler(PalisarFrame::OnQuit));
    Connect(ID_MENU_ABOUT, wxEVT_COMMAND_MENU_SELECTED,
            wxCommandEventHandler(PalisarFrame::OnAbout));
}

void PalisarFrame::LoadSettings()
{
    wxLogDebug("Reading settings from file");
    const wxString besideExecutable = DefaultSettingsPath();
    wxString note;
    g_settings = m_settingsFile.Open(g_altSettingsPath, besideExecutable,
                                     wxString(RunningExecutable().c_str(), wxConvFile), &note);
    m_notes.Note("settings", note);
}

void PalisarFrame::CreateTrayIcon()
{
    m_trayIcon = CreateDesktopTray([this] { return ControlMenu(); }).release();
    // The port's status is not known yet; it is shown once the port has
    // been looked for.
    m_portStatus = g_settings.MidiInPort.empty() ? PortStatus::NoPortSet : PortStatus::Waiting;
    if (!m_trayIcon->SetIcon(LoadAppIcon(16),
                             TrayTooltip(g_settings.MidiInPort, m_portStatus, m_notes.Text())))
        wxLogError("Could not set icon.");
}

void PalisarFrame::SetUpAlerts()
{
    wxLogDebug("Opening MIDI port now");
    // Watching starts before the port is looked for, so that a port that
    // appears in between is not missed. Also with no port set: the menu
    // lists the ports there are.
    m_portWatcher = StartPortWatcher(this, g_midiHelper.InputDoorbell());
    // The watcher's sequencer client is how input the system dropped before
    // PortMidi could take it comes to light.
    if (m_portWatcher)
        g_midiHelper.SetInputLossCounter(m_portWatcher->InputLossCounter());
    Bind(wxEVT_PORTS_CHANGED, &PalisarFrame::OnPortsChanged, this);
    m_portFollower = std::make_unique<PortFollower>(
        g_midiHelper, this, [this](PortStatus status) { ShowPortStatus(status); },
        m_portWatcher.get());
    std::optional<WatchedPorts> ports;
    if (m_portWatcher)
        ports = m_portWatcher->PortsAtStart();
    m_ports = ports;
    m_portFollower->Start(g_settings.MidiInPort, ports);
    m_portFollower->FollowOutput(g_settings.MidiOutPort, ports);

    m_timer = new wxTimer(this, wxID_ANY);
    m_alertWindow = std::make_unique<FrameAlertOutput>(m_splash, *m_timer);
    m_hub = std::make_unique<AlertHub>(*m_alertWindow, g_activeAlertId);
    m_hub->OnRecentChanged([this] { MenuChangedSoon(); });
    m_menuFollowsScreen = std::make_unique<MenuFollowsScreen>([this] { MenuChangedSoon(); });
    m_hub->AddObserver(*m_menuFollowsScreen);
    ApplySettings(AlertSettings(g_settings), AlertSettings());

    m_hosted = std::make_shared<HostedStations>();
    Bind(wxEVT_WEB_PAGES, &PalisarFrame::OnWebPages, this);
    StartWeb();
    StartVenue();
    m_settingsFile.Watch([this] { ReloadSettings(false); },
                         [this](std::function<void()> call) { CallAfter(std::move(call)); });
    // The menu built with the tray had no ports and no port yet.
    if (m_trayIcon)
        m_trayIcon->MenuChanged();
}

void PalisarFrame::ApplySplashSettings()
{
    m_splash.setSize(g_settings.WindowWidth, g_settings.WindowHeight);
    m_splash.textSize = g_settings.TextSize;
    m_splash.textFit = g_settings.TextFit == 1;
    m_splash.blinks = g_settings.Blink;
    m_splash.allDisplays = g_settings.AllDisplays == 1;
    for (int index = 0; index < ColourCount; ++index)
    {
        const ColourPair colours =
            LetterColours(index, g_settings.Colour[index], g_settings.TextColour[index]);
        m_splash.setColours(index,
                            wxColour(colours.fill.red, colours.fill.green, colours.fill.blue),
                            wxColour(colours.text.red, colours.text.green, colours.text.blue));
    }
}

void PalisarFrame::StartVenue()
{
    Bind(wxEVT_OSC_ALERT, &PalisarFrame::OnOscAlert, this);
    // Runs on the OSC thread when requests start waiting in the server's
    // queue: the GUI thread is woken, like by the MIDI thread's event, and
    // takes them all. One event at a time, whatever the sender's rate.
    m_venue = Venue::Start(
        g_settings, *m_hub, [this] { wxQueueEvent(this, new wxThreadEvent(wxEVT_OSC_ALERT)); },
        [](const std::vector<unsigned char>& sysEx) { g_midiHelper.SendSysEx(sysEx); },
        m_web ? m_hosted : nullptr);
    m_hub->SetAckHides(m_venue && m_venue->AckHides());
    if (m_venue)
        m_hub->AddObserver(*m_venue);
    // Without anything to acknowledge to, a click on the alert does
    // nothing, as it always did.
    if (m_venue && m_venue->Acknowledges())
        m_splash.frame()->SetActivateHandler([this] { m_hub->Acknowledge(); });
    else
        m_splash.frame()->SetActivateHandler(nullptr);
    if (m_web)
        m_web->SetVenue(m_venue.get());
}

void PalisarFrame::StartWeb()
{
    WebSettings settings;
    settings.port = g_settings.WebPort;
    settings.bind = Utf8(g_settings.WebBind);
    settings.allow = Utf8(g_settings.WebAllow);
    settings.token = Utf8(g_settings.WebToken);
    settings.maxPages = g_settings.WebMaxPages;
    settings.name = Utf8(g_settings.Station);
    // Runs on a server thread when the pages have news; one event until
    // it has been taken, as for OSC.
    m_web = BrowserStations::Start(settings, *m_hub, m_hosted, [this] {
        wxQueueEvent(this, new wxThreadEvent(wxEVT_WEB_PAGES));
    });
    if (!m_web)
        return;
    ApplyWebLook();
    m_web->SetVenue(m_venue.get());
    // A tap on the page that mirrors this screen is a click on it.
    m_web->OnAcknowledgeHere([this] {
        if (m_venue && m_venue->Acknowledges())
            m_hub->Acknowledge();
    });
    m_hub->AddObserver(*m_web);
    // The page at "/" gets what is on screen now.
    m_web->Settled();
}

void PalisarFrame::StopWeb()
{
    if (!m_web)
        return;
    m_hub->RemoveObserver(*m_web);
    m_web.reset();
}

void PalisarFrame::ApplyWebLook()
{
    if (!m_web)
        return;
    BrowserStations::Look look;
    look.colours = [](int index) {
        return LetterColours(index, g_settings.Colour[index], g_settings.TextColour[index]);
    };
    look.blinks = g_settings.Blink;
    look.splashSeconds = g_settings.SplashDuration;
    m_web->SetLook(look);
}

void PalisarFrame::OnWebPages(wxThreadEvent&)
{
    if (!m_web)
        return;
    // The hub's batch: an acknowledgement that hides the alert here is
    // settled with the rest.
    AlertHub::Batch batch(*m_hub);
    if (m_web->TakeEvents() && m_trayIcon)
        MenuChangedSoon();
}

void PalisarFrame::OnPortsChanged(wxThreadEvent& event)
{
    m_ports = event.GetPayload<WatchedPorts>();
    m_portFollower->PortsChanged(*m_ports);
    if (m_trayIcon)
        m_trayIcon->MenuChanged();
}

void PalisarFrame::ShowPortStatus(PortStatus status)
{
    m_portStatus = status;
    UpdateTooltip();
}

PalisarFrame::~PalisarFrame()
{
    // The watcher's and the listening thread post to this frame: they must
    // be gone before anything they could reach is.
    m_settingsFile.StopWatching();
    m_portWatcher.reset();
    g_midiHelper.StopListening();
    StopWeb();
    if (m_venue)
        m_hub->RemoveObserver(*m_venue);
    m_venue.reset();
    if (m_menuFollowsScreen)
        m_hub->RemoveObserver(*m_menuFollowsScreen);
    delete m_trayIcon;
    m_trayIcon = nullptr;
    m_hub.reset();
    m_alertWindow.reset();
    delete m_timer;
    m_timer = nullptr;
}

void PalisarFrame::OnQuit(wxCommandEvent&)
{
    Close();
}

void PalisarFrame::OnAbout(wxCommandEvent&)
{
    // The Windows build names its platform as the system was made for;
    // others name their system and toolkit port ("-Linux/wxGTK").
    const wxPlatformInfo& info = wxPlatformInfo::Get();
    const wxString platform =
        (info.GetOperatingSystemId() & wxOS_WINDOWS)
            ? wxString("-Windows")
            : "-" + info.GetOperatingSystemIdName() + "/" + info.GetPortIdName();
    const wxString text = wxVERSION_STRING + platform + "-Unicode build";
    wxMessageBox(text, _("Welcome to..."), wxOK | wxCENTRE, nullptr);
}

// Each event works off every message already pending: one message per
// event capped the program at about fifty messages a second, and ordinary
// traffic above that (a music track, controller data) kept alerts waiting
// behind it until PortMidi's buffer overflowed and input was refused. The
// cap keeps a sender that never stops from holding the GUI thread here for
// good; whatever is left is taken by the next event, one poll later.
void PalisarFrame::OnMidi(wxCommandEvent&)
{
    // As many messages as PortMidi's input buffer holds events.
    constexpr int kMostMessagesPerEvent = 4096;
    AlertHub::Batch batch(*m_hub);
    for (int handled = 0; handled < kMostMessagesPerEvent; ++handled)
    {
        const int32_t code = g_midiHelper.GetNextMessage();
        wxLogDebug("Midi Message received: %x", static_cast<unsigned>(code));
        // Nothing (more) pending, or a read error: an event whose messages
        // an earlier event already took ends here at once.
        if (code == -1)
            break;
        m_hub->DispatchMidiMessage(code, g_midiHelper.GetBuffer(), g_settings.MidiInPort);
    }
}

void PalisarFrame::OnOscAlert(wxThreadEvent&)
{
    std::deque<OscRequest> requests = m_venue->TakeRequests();
    // Every request goes through the state table, in order; but of a flood
    // only the last few alerts can still be in the recent list when the
    // batch is over, and only they are worth naming their sender for.
    size_t alerts = std::count_if(requests.begin(), requests.end(),
                                  [](const OscRequest& request) { return !request.query; });
    {
        AlertHub::Batch batch(*m_hub);
        for (const OscRequest& request : requests)
        {
            const bool hosted = m_web && (request.everyHosted || !request.hosted.empty());
            if (request.query)
            {
                wxLogDebug("OSC query");
                if (request.self)
                    m_venue->Query(request);
                if (hosted)
                    m_web->Query(request);
                continue;
            }
            wxLogDebug("OSC alert: %s %u", request.alert.command, request.alert.identity);
            const bool named = alerts-- <= RecentAlerts::Capacity;
            if (request.self)
            {
                AlertOrigin origin{wxString(), ToPeerAddress(request.from), request.datagram,
                                   request.datagramBytes};
                // To every station: the hosted ones take it from the hub.
                origin.everyStation = request.everyHosted;
                if (named)
                {
                    origin.label = wxString::FromUTF8(OscPeerText(request.from, true));
                    if (origin.label.empty())
                        origin.label = "OSC";
                }
                m_hub->Dispatch(request.alert, origin);
            }
            // To hosted stations by name.
            if (m_web && !request.hosted.empty())
                m_web->Dispatch(request);
        }
    }
    // What a flood took (the queue's storage, the OSC thread's allocations)
    // goes back to the system once it is over.
    if (requests.size() > kLargeOscBatch)
    {
        requests = std::deque<OscRequest>();
        ReturnFreeMemorySoon();
    }
}

void PalisarFrame::OnTimer(wxTimerEvent&)
{
    m_hub->Expire();
}
