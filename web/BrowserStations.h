#pragma once

#include "alert/AlertHub.h"
#include "alert/AlertLook.h"
#include "osc/OscServer.h"
#include "web/WebStations.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Venue;
class wxTimer;

// What the pages show, and what they say back, on the GUI thread. The
// page at "/" mirrors this Palisar's own screen, from the hub. A page at
// "/?station=NAME" is a station of the venue hosted here, with a screen of
// its own: alerts addressed to no station (an alert message, a trigger, a
// plain /palisar/show) reach it as they reach this Palisar, each applied
// by the same rules to its own state; alerts addressed by name reach only
// the stations named. A hosted station says what a station says, under
// its name, through the venue: hello and bye, its state, its answers, its
// acknowledgements.
//
// An observer of the hub. The frame owns it, gives it the OSC requests
// addressed to hosted stations, and wakes it when the pages have news.
class BrowserStations : public AlertObserver
{
public:
    // How this Palisar's alerts look, from its settings: the fill and text
    // of each colour index, the blinks and the time of a timed show when
    // an alert brings none of its own.
    struct Look
    {
        std::function<ColourPair(int colourIndex)> colours;
        int blinks = 0;
        int splashSeconds = 5;
    };

    // Starts the station server when the settings ask for it (nothing
    // otherwise). `wake` runs on a server thread when the pages have news
    // for TakeEvents. `hosted` is where the OSC side learns the names of
    // the stations hosted here.
    static std::unique_ptr<BrowserStations> Start(const WebSettings& settings, const AlertHub& hub,
                                                  std::shared_ptr<HostedStations> hosted,
                                                  std::function<void()> wake);
    ~BrowserStations() override;

    // The venue that carries what the stations say; null: nothing is said
    // and a tap on a page does nothing, as a click on the window does.
    void SetVenue(Venue* venue) { m_venue = venue; }
    void SetLook(Look look) { m_look = std::move(look); }
    // This Palisar's station name, as its own page shows it.
    void SetName(const std::string& name) { m_pages->SetName(name); }
    // A tap on a page at "/": acknowledges as a click on this Palisar's
    // own window does.
    void OnAcknowledgeHere(std::function<void()> acknowledge)
    {
        m_acknowledgeHere = std::move(acknowledge);
    }

    // An OSC request for stations hosted here, by name (those the hub's
    // alerts do not reach already): applied, answered once settled.
    void Dispatch(const OscRequest& request);
    // A query for stations hosted here: each answers with its screen.
    void Query(const OscRequest& request);

    // Works off what the pages did: arrivals, losses, acknowledgements.
    // Whether the pages connected changed.
    bool TakeEvents();
    std::vector<PageInfo> Pages() const { return m_pages->Pages(); }
    int Port() const { return m_pages->Port(); }
    // The names of the stations hosted now, for tests and the tray.
    std::vector<std::string> Hosted() const;

    // AlertObserver
    void Applied(const Alert& alert, int before, int after, const AlertOrigin& origin) override;
    void Expired(int before) override;
    void Settled() override;
    void Acknowledged(const ShownAlert&) override {}

    struct Guest;

private:
    BrowserStations(std::unique_ptr<WebStations> pages, const AlertHub& hub,
                    std::shared_ptr<HostedStations> hosted);

    Guest& GuestNamed(const std::string& name);
    void Apply(Guest& guest, const Alert& alert, const AlertOrigin& origin);
    void Inherit(Guest& guest);
    // Publishes what changed, and says it: states, answers owed.
    void Settle();
    // Expires timed shows that are due, forgets stations long gone, and
    // sets the timer for the next of these.
    void Tick();
    void Schedule();
    void TellHosted();
    PageView ViewOf(const ShownAlert& shown, std::chrono::steady_clock::time_point since) const;

    std::unique_ptr<WebStations> m_pages;
    const AlertHub& m_hub;
    std::shared_ptr<HostedStations> m_hosted;
    Venue* m_venue = nullptr;
    Look m_look;
    std::function<void()> m_acknowledgeHere;
    std::map<std::string, std::unique_ptr<Guest>> m_guests;
    // This Palisar's own screen, as the page at "/" shows it.
    std::chrono::steady_clock::time_point m_shownSince{};
    std::unique_ptr<wxTimer> m_timer;
};

// How long a station whose pages have all gone keeps its screen, so that a
// page that comes back (a tablet that slept, a network that blinked) finds
// it as it was.
constexpr std::chrono::seconds HostedStationGrace{60};
