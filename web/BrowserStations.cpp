/*
 * Keeps one alert state for each station shown on a web page, and publishes it, with this
 * Palisar's own state under the empty name. Alerts from the hub, OSC requests, page events and the
 * timer first only change a Guest, mark it changed or note a sender who is owed an answer. Settle
 * then publishes what changed, tells the venue, answers the senders and sets the timer for the
 * next deadline. TakeEvents and Tick end with Settle themselves; after Applied, Dispatch or Query
 * nothing goes out until Settled is called.
 */
#include "web/BrowserStations.h"

#include "alert/AlertDispatch.h"
#include "osc/ScreenState.h"
#include "osc/Venue.h"
#include "voice/Voice.h"

#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

using Clock = std::chrono::steady_clock;

// Runs the stations' step when the next of their times is due; the
// stations are a plain class with no event handler of their own.
class StepTimer : public wxTimer
{
public:
    explicit StepTimer(std::function<void()> step) : m_step(std::move(step)) {}
    void Notify() override { m_step(); }

private:
    std::function<void()> m_step;
};

std::string TextOf(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

}  // namespace

// One station hosted here: its state table, as the hub keeps this
// Palisar's, and what is still to be said of it.
struct BrowserStations::Guest : public AlertOutput
{
    explicit Guest(std::string stationName) : name(std::move(stationName)) {}

    // AlertOutput: the state table's calls, taken down for the page.
    void Show(const AlertLook& look) override
    {
        showing = look;
        since = Clock::now();
    }
    void Hide() override { showing.reset(); }
    void StartSplashTimer(int milliseconds) override
    {
        // Only written down here: Schedule sets the one shared timer by it, and Tick acts on it.
        deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    void StopSplashTimer() override { deadline.reset(); }

    const std::string name;
    int active = NoActiveAlert;
    std::optional<ShownAlert> shown;
    // Built from `shown`, so it has to be declared after it.
    ScreenTracker tracker{shown};
    std::optional<AlertLook> showing;
    Clock::time_point since{};
    std::optional<Clock::time_point> deadline;
    // A new guest counts as absent until TakeEvents sets this; `goneAt` means something only while
    // it is false.
    bool present = false;
    Clock::time_point goneAt{};
    // Starts true, so that a new station's page gets a view even when it has nothing to show.
    bool changed = true;
    // Senders owed the state once it is settled: one answer a datagram,
    // with the alert it brought (none for a query) and its size, which the
    // answer is measured against.
    struct Owed
    {
        OscPeer to;
        std::optional<unsigned> identity;
        std::uint64_t datagram = 0;
        std::size_t datagramBytes = 0;
    };
    std::vector<Owed> owed;

    void Owe(const OscPeer& to, std::optional<unsigned> identity, std::uint64_t datagram,
             std::size_t bytes)
    {
        // Several messages of one datagram get one answer, about the last of them: IDs 3 and 7 in
        // one bundle are answered for 7. Only the newest entry is compared, so entries merge only
        // when they follow each other, and datagram 0 is never merged. Lengths are compared first,
        // so that memcmp reads only the bytes both addresses use.
        if (!owed.empty() && datagram != 0 && owed.back().datagram == datagram &&
            owed.back().to.length == to.length &&
            std::memcmp(&owed.back().to.address, &to.address, to.length) == 0)
        {
            owed.back().identity = identity;
            return;
        }
        owed.push_back({to, identity, datagram, bytes});
    }
};

std::unique_ptr<BrowserStations> BrowserStations::Start(const WebSettings& settings,
                                                        const AlertHub& hub,
                                                        std::shared_ptr<HostedStations> hosted,
                                                        std::function<void()> wake)
{
    std::unique_ptr<WebStations> pages = WebStations::Start(settings, std::move(wake));
    if (!pages)
        return nullptr;
    return std::unique_ptr<BrowserStations>(
        new BrowserStations(std::move(pages), hub, std::move(hosted)));
}

BrowserStations::BrowserStations(std::unique_ptr<WebStations> pages, const AlertHub& hub,
                                 std::shared_ptr<HostedStations> hosted)
    : m_pages(std::move(pages)), m_hub(hub), m_hosted(std::move(hosted)),
      m_timer(std::make_unique<StepTimer>([this] { Tick(); }))
{
    m_look.colours = [](int index) { return BuiltInColours(index); };
    if (m_hosted)
        m_hosted->Set({});
}

BrowserStations::~BrowserStations()
{
    // The list is shared with others and can outlive this object, so it is emptied here as it was
    // at the start.
    if (m_hosted)
        m_hosted->Set({});
    // The timer's step holds `this` and publishes through m_pages, so it must go before the pages
    // do.
    m_timer.reset();
    // The server stops first: no page is told anything after this.
    m_pages.reset();
}

// A station whose page has gone stays in m_guests for a while with its state, but is not listed
// here.
std::vector<std::string> BrowserStations::Hosted() const
{
    std::vector<std::string> names;
    for (const auto& [name, guest] : m_guests)
        if (guest->present)
            names.push_back(name);
    return names;
}

void BrowserStations::TellHosted()
{
    if (m_hosted)
        m_hosted->Set(Hosted());
}

BrowserStations::Guest& BrowserStations::GuestNamed(const std::string& name)
{
    auto found = m_guests.find(name);
    if (found == m_guests.end())
        found = m_guests.emplace(name, std::make_unique<Guest>(name)).first;
    return *found->second;
}

PageView BrowserStations::ViewOf(const ShownAlert& shown, Clock::time_point since) const
{
    const Alert& alert = shown.alert;
    ColourPair colours;
    // A fill given with the alert wins over its colour letter, and the text colour is then chosen
    // to contrast with it.
    if (alert.options.fill)
        colours = {*alert.options.fill, ContrastingTextColour(*alert.options.fill)};
    else
    {
        // Two fallbacks: an empty colour is replaced first, because letter[0] needs a character,
        // and a letter without an index is replaced after the lookup.
        const wxString letter = alert.colour.empty() ? AlertFallbackColour : alert.colour;
        int index = ColourIndexOfLetter(static_cast<char>(letter[0].GetValue()));
        if (index < 0)
            index = ColourIndexOfLetter(static_cast<char>(AlertFallbackColour[0].GetValue()));
        colours = m_look.colours ? m_look.colours(index) : BuiltInColours(index);
    }
    PageView view;
    view.shown = true;
    view.identity = shown.identity;
    view.fill = RgbColourText(colours.fill);
    view.ink = RgbColourText(colours.text);
    view.text = TextOf(alert.text);
    view.blinks = alert.options.blinks.value_or(m_look.blinks);
    view.since = since;
    return view;
}

void BrowserStations::Apply(Guest& guest, const Alert& alert, const AlertOrigin& origin)
{
    // ApplyAlert gets the guest twice, as the number it updates and as the output it calls for
    // Show, Hide and the splash timer. Comparing the number before and after is how a change is
    // noticed.
    const int before = guest.active;
    int index = ColourIndexOfLetter(
        alert.colour.empty() ? 'E' : static_cast<char>(alert.colour[0].GetValue()));
    ApplyAlert(alert, index < 0 ? 0 : index, m_look.splashSeconds, guest.active, guest);
    if (guest.active != before)
    {
        if (guest.active == NoActiveAlert)
            guest.shown.reset();
        else
            guest.shown = ShownAlert{guest.active, alert, origin};
        guest.tracker.Changed(before, guest.active);
        guest.changed = true;
    }
    // Owed even when the alert changed nothing, but only to a known sender and for a station whose
    // page is there.
    if (origin.sender.Known() && guest.present)
        guest.Owe(ToOscPeer(origin.sender), alert.identity, origin.datagram, origin.datagramBytes);
}

void BrowserStations::Applied(const Alert& alert, int before, int after, const AlertOrigin& origin)
{
    // Set only when another alert comes up on this Palisar; the view of its own page and Inherit
    // both count from it.
    if (after != before && after != NoActiveAlert)
        m_shownSince = Clock::now();
    if (!origin.everyStation)
        return;
    // Stations whose page has gone are included, so that one coming back within the grace time
    // shows the present state.
    for (auto& [name, guest] : m_guests)
        Apply(*guest, alert, origin);
}

// Guests have their own deadlines, which Tick ends, so the hub's expiry is not passed on to them.
void BrowserStations::Expired(int) {}

void BrowserStations::Settled()
{
    Settle();
}

// A station that comes while this Palisar shows an alert that was meant
// for every station shows it too, for what is left of its time: a tablet
// put on a station during a standby shows the standby.
void BrowserStations::Inherit(Guest& guest)
{
    const std::optional<ShownAlert>& own = m_hub.Shown();
    if (!own || !own->origin.everyStation)
        return;
    Alert alert = own->alert;
    // A flash without a time of its own lasts splashSeconds, so it is timed too.
    const bool timed = alert.options.milliseconds || alert.command == "F";
    if (timed)
    {
        const auto length = std::chrono::milliseconds(
            alert.options.milliseconds.value_or(m_look.splashSeconds * 1000));
        // An alert of 10000 ms that has been up for 4 s leaves 6000 ms. Rounding up keeps a last
        // fraction of a millisecond from counting as over.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(length - (Clock::now() - m_shownSince));
        if (left.count() <= 0)
            return;
        alert.options.milliseconds = static_cast<int>(left.count());
    }
    // Whatever command brought the alert up, the guest is to show it. The time left now travels in
    // the options, so a flash does not lose its end by becoming a show.
    alert.command = "S";
    AlertOrigin origin = own->origin;
    // The guest is already marked present, so with the sender left in, Apply would owe an answer
    // for a station the sender's message never reached.
    origin.sender = PeerAddress();
    Apply(guest, alert, origin);
    // Its blinks were over long ago, or are under way: not from the start.
    guest.since = m_shownSince;
}

void BrowserStations::Dispatch(const OscRequest& request)
{
    AlertOrigin origin;
    origin.sender = ToPeerAddress(request.from);
    origin.datagram = request.datagram;
    origin.datagramBytes = request.datagramBytes;
    for (const std::string& name : request.hosted)
    {
        // A name without a guest, or whose page has gone, is passed over; unlike in Applied, an
        // absent station does not take the alert.
        const auto found = m_guests.find(name);
        if (found != m_guests.end() && found->second->present)
            Apply(*found->second, request.alert, origin);
    }
}

// Changes no state: it only notes an answer without an ID, which Settle sends as the reply to a
// query.
void BrowserStations::Query(const OscRequest& request)
{
    for (auto& [name, guest] : m_guests)
    {
        if (!guest->present)
            continue;
        if (request.everyHosted ||
            std::find(request.hosted.begin(), request.hosted.end(), name) != request.hosted.end())
            guest->Owe(request.from, std::nullopt, request.datagram, request.datagramBytes);
    }
}

void BrowserStations::Settle()
{
    const std::optional<ShownAlert>& own = m_hub.Shown();
    // This Palisar's own page has no changed flag and is published every time.
    m_pages->Publish("", own ? ViewOf(*own, m_shownSince) : PageView());
    for (auto& [name, guest] : m_guests)
    {
        if (guest->changed)
        {
            guest->changed = false;
            PageView view;
            if (guest->shown)
                view = ViewOf(*guest->shown, guest->since);
            else
                view.identity = guest->tracker.Now().identity;
            m_pages->Publish(name, view);
            if (const auto state = guest->tracker.Report(); state && m_venue && guest->present)
                m_venue->Tell(name, *state);
        }
        // Answered after all changes are in, so a sender hears the state as it ended up, not a
        // step on the way. An entry with an ID is answered for that message, one without as a
        // query.
        for (const Guest::Owed& owed : guest->owed)
            if (m_venue)
                m_venue->Answer(name,
                                owed.identity ? guest->tracker.ForMessage(*owed.identity)
                                              : guest->tracker.ForQuery(),
                                owed.to, owed.datagramBytes);
        // Emptied even when there is no venue to answer through, or the list would grow with each
        // datagram.
        guest->owed.clear();
    }
    // Comes last, since anything handled before may have set or cleared a deadline.
    Schedule();
}

// True when a page came or went, this Palisar's own included; an acknowledgement alone does not
// count.
bool BrowserStations::TakeEvents()
{
    bool pagesChanged = false;
    for (const WebEvent& event : m_pages->TakeEvents())
    {
        switch (event.kind)
        {
            case WebEvent::Arrived:
                pagesChanged = true;
                if (event.station.empty())
                    break;
                {
                    // Has to be found out before GuestNamed, which creates the guest. One that
                    // returns within the grace time is not fresh and keeps its own state instead
                    // of inheriting.
                    const bool fresh = m_guests.find(event.station) == m_guests.end();
                    Guest& guest = GuestNamed(event.station);
                    guest.present = true;
                    if (fresh)
                        Inherit(guest);
                    // What it showed before it went, if it did, is shown again.
                    guest.changed = true;
                    // The shared list has the name before the venue says hello for it.
                    TellHosted();
                    wxLogDebug("Station page for %s from %s", event.station, event.peer);
                    if (m_venue)
                        m_venue->Hello(event.station);
                }
                break;
            case WebEvent::Gone:
                pagesChanged = true;
                if (event.station.empty())
                    break;
                if (auto found = m_guests.find(event.station); found != m_guests.end())
                {
                    // The guest and its alert are kept, and its deadline runs on; only Tick
                    // removes it, once HostedStationGrace is over.
                    found->second->present = false;
                    found->second->goneAt = Clock::now();
                    TellHosted();
                    wxLogDebug("Station page for %s gone", event.station);
                    if (m_venue)
                        m_venue->Bye(event.station);
                }
                break;
            case WebEvent::Acknowledged:
                if (event.station.empty())
                {
                    const std::optional<ShownAlert>& own = m_hub.Shown();
                    // An acknowledgement counts only for the alert still shown, so one that
                    // arrives after the alert has changed does nothing.
                    if (own && own->identity == event.identity && m_acknowledgeHere)
                        m_acknowledgeHere();
                    break;
                }
                if (auto found = m_guests.find(event.station); found != m_guests.end())
                {
                    Guest& guest = *found->second;
                    if (!guest.shown || guest.shown->identity != event.identity || !m_venue ||
                        !m_venue->Acknowledges())
                        break;
                    // Must come before the hide: Apply resets guest.shown, which is read here and
                    // for the hide's ID.
                    m_venue->AcknowledgedAt(guest.name, *guest.shown);
                    if (m_venue->AckHides())
                    {
                        Alert hide;
                        hide.identity = static_cast<unsigned>(guest.shown->identity);
                        hide.command = "H";
                        hide.colour = AlertFallbackColour;
                        // The empty origin names no sender, so no answer is owed for this hide.
                        Apply(guest, hide, AlertOrigin());
                    }
                }
                break;
        }
    }
    Settle();
    return pagesChanged;
}

void BrowserStations::Tick()
{
    const auto now = Clock::now();
    for (auto it = m_guests.begin(); it != m_guests.end();)
    {
        Guest& guest = *it->second;
        if (guest.deadline && *guest.deadline <= now)
        {
            // Cleared before ExpireSplash, so that a deadline set during that call would stand.
            guest.deadline.reset();
            const int before = guest.active;
            ExpireSplash(guest.active, guest);
            if (guest.active != before)
            {
                guest.shown.reset();
                guest.tracker.Changed(before, guest.active);
                guest.changed = true;
            }
        }
        if (!guest.present && now - guest.goneAt >= HostedStationGrace)
        {
            // The name gets an empty view while the guest still exists, because nothing publishes
            // for it afterwards.
            m_pages->Publish(guest.name, PageView());
            // erase returns the next entry, hence the continue past the increment; `guest` must
            // not be used after this.
            it = m_guests.erase(it);
            continue;
        }
        ++it;
    }
    Settle();
}

// One timer serves all stations: it is set for the earliest splash deadline or end of a grace
// time, and Tick then looks at every guest.
void BrowserStations::Schedule()
{
    std::optional<Clock::time_point> next;
    for (const auto& [name, guest] : m_guests)
    {
        if (guest->deadline && (!next || *guest->deadline < *next))
            next = guest->deadline;
        if (!guest->present && (!next || guest->goneAt + HostedStationGrace < *next))
            next = guest->goneAt + HostedStationGrace;
    }
    if (!next)
    {
        // A time set earlier may have lapsed, for example because its alert was hidden.
        m_timer->Stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    // At least 1 ms, also for a time already past, and at most a day, 86400000 ms, which fits an
    // int. If a longer wait is cut short, Tick finds nothing due and Settle schedules the rest.
    m_timer->StartOnce(static_cast<int>(std::clamp<long long>(left, 1, 24 * 3600 * 1000LL)));
}
