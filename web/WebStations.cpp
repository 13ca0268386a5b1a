#include "web/WebStations.h"

#include "osc/AllowList.h"
#include "voice/ReportLimiter.h"
#include "voice/Voice.h"
#include "web/WebJson.h"
#include "web/WebPage.h"
#include "web/WebServer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// A page is pinged this often, and answers each ping; the page counts
// itself cut off when it hears nothing for three of them.
constexpr std::chrono::seconds kPingEvery{1};
// The largest message a page may send, fragments together.
constexpr std::size_t kMessageLimit = 4096;
// A page of ours sends a pong a second and an acknowledgement now and
// then; one that sends more than this in a second is not one of ours.
constexpr int kMessagesPerSecond = 50;
// Connections for page loads and refusals besides those the pages keep.
constexpr int kSpareThreads = 8;
constexpr int kMostPages = 1024;

// Refusals are told once a minute per reason and source; sources are kept
// each on their own up to this many, then together, so that a flood from
// many addresses cannot grow the program.
constexpr std::size_t kSourcesKept = 256;

class Reports
{
public:
    Reports() : m_thread([this] { Run(); }) {}
    ~Reports()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // A request of `peer` refused for `why`.
    void Refused(const std::string& peer, const std::string& why)
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string reason = why + "|" + peer;
        if (m_limiter.Size() >= kSourcesKept)
            m_limiter.ForgetQuiet(now);
        if (m_limiter.Size() >= kSourcesKept)
            reason = why + "|other addresses";
        if (const auto report = m_limiter.Note(reason, why, now))
            Tell(*report);
        m_wake.notify_all();
    }

    // A line the server library logged: trace, at most one a second.
    void Library(const std::string& line)
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto report = m_library.Note("library", line, now))
            Std("web server: " + OneLogLine(report->detail));
        m_wake.notify_all();
    }

private:
    // The library's lines are trace, as the program's own are.
    static void Std(const std::string& line)
    {
        const char* log = std::getenv("PALISAR_LOG");
        if (log && std::string(log) == "debug")
            Say(line);
    }

    static void Tell(const ReportLimiter::Report& report)
    {
        const std::size_t bar = report.reason.find('|');
        const std::string why = report.reason.substr(0, bar);
        const std::string who = OneLogLine(report.reason.substr(bar + 1), 60);
        if (report.count == 1)
            Say("station page request from " + who + " refused: " + why);
        else
            Say(std::to_string(report.count) + " station page requests from " + who +
                " refused in the last minute (" + why + ")");
    }

    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping)
        {
            const auto due = m_limiter.NextDue();
            if (due)
                m_wake.wait_until(lock, *due);
            else
                m_wake.wait(lock);
            const auto now = Clock::now();
            for (const ReportLimiter::Report& report : m_limiter.Due(now))
                Tell(report);
            m_library.Due(now);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    ReportLimiter m_limiter;
    ReportLimiter m_library{std::chrono::seconds(1)};
    std::thread m_thread;
};

// One connection that asked to be a page, from its handshake on.
struct Page
{
    std::string station;
    std::string peer;
    WebLink* link = nullptr;  // from Opened to Closed
    bool open = false;        // between Opened and Closed
    bool lost = false;        // counted as gone: closed, silent or failing
    bool stopping = false;    // Closed wants the writer to end
    Clock::time_point heard{};
    std::string partial;  // a message arriving in fragments
    bool fragmenting = false;
    Clock::time_point second{};
    int messages = 0;  // in the second since `second`
    // The showing last acknowledged, so that a page tapped twice says so once.
    Clock::time_point acked{};
    std::condition_variable wake;
    std::thread writer;
};

struct Screen
{
    PageView view;
    // Which publication this is; 0 is never one, so a page that has been
    // told nothing yet always tells.
    std::uint64_t generation = 0;
};

class Stations : public WebStations, public WebServerHandler
{
public:
    Stations(const WebSettings& settings, std::function<void()> wake, bool loopback)
        : m_name(settings.name), m_maxPages(settings.maxPages), m_wake(std::move(wake))
    {
        m_policy.token = settings.token;
        m_policy.loopbackOnly = loopback;
    }

    ~Stations() override
    {
        // Stopping the server closes every page, whose Closed joins its
        // writer, before anything here goes.
        m_server.reset();
    }

    bool Listen(const WebServerSetup& setup, std::string* error)
    {
        m_server = StartWebServer(setup, *this, error);
        m_port = setup.port;
        return m_server != nullptr;
    }

    // WebStations, on the GUI thread.
    void Publish(const std::string& station, const PageView& view) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_screens.find(station);
        if (it == m_screens.end())
            it = m_screens.emplace(station, Screen()).first;
        Screen& screen = it->second;
        if (screen.view == view)
            return;
        screen.view = view;
        screen.generation = ++m_generation;
        bool watched = false;
        for (auto& [ticket, page] : m_pages)
            if (page->open && page->station == station)
            {
                page->wake.notify_all();
                watched = true;
            }
        // Nothing to keep for a station with nothing shown and no page.
        if (!watched && view == PageView())
            m_screens.erase(it);
    }

    void SetName(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (name == m_name)
            return;
        m_name = name;
        // The pages of "/" are told again, with the new name.
        m_screens[std::string()].generation = ++m_generation;
        for (auto& [ticket, page] : m_pages)
            if (page->open && page->station.empty())
                page->wake.notify_all();
    }

    std::deque<WebEvent> TakeEvents() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<WebEvent> events;
        events.swap(m_events);
        return events;
    }

    std::vector<PageInfo> Pages() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<PageInfo> pages;
        for (const auto& [ticket, page] : m_pages)
            if (page->open && !page->lost)
                pages.push_back({page->station, page->peer});
        return pages;
    }

    int Port() const override { return m_port; }

    // WebServerHandler, on the server's threads.
    WebReply Request(const WebRequestHead& head, const std::string& peer) override;
    void Opened(std::uint64_t ticket, WebLink& link) override;
    bool Frame(std::uint64_t ticket, int opcode, bool final, const char* data,
               std::size_t size) override;
    void Closed(std::uint64_t ticket) override;
    void Released(std::uint64_t ticket) override;
    void NotAllowed(const std::string& peer) override
    {
        m_reports.Refused(peer, "not in WebAllow");
    }
    void LibraryLine(const std::string& line) override
    {
        // The library's lines are its own; none should hold a query, but
        // the token is never let out whatever one holds.
        std::string text = line;
        const std::string& token = m_policy.token;
        for (std::size_t at; !token.empty() && (at = text.find(token)) != std::string::npos;)
            text.replace(at, token.size(), "(WebToken)");
        m_reports.Library(text);
    }

private:
    void Write(Page& page);
    std::string StateText(const std::string& station, const PageView& view, Clock::time_point now);
    // The page stops counting: the last of its station makes it gone.
    void Lose(Page& page);
    void Queue(WebEvent event);
    bool Message(Page& page, const std::string& text);
    int LivePages(const std::string& station) const;

    std::string m_name;  // under m_mutex
    const int m_maxPages;
    const std::function<void()> m_wake;
    WebPolicy m_policy;
    int m_port = 0;
    Reports m_reports;

    mutable std::mutex m_mutex;
    std::map<std::string, Screen> m_screens;
    std::uint64_t m_generation = 0;
    std::map<std::uint64_t, std::unique_ptr<Page>> m_pages;
    std::uint64_t m_lastTicket = 0;
    std::deque<WebEvent> m_events;
    std::size_t m_eventsDropped = 0;

    // Last: stopped first, while everything above is still there.
    std::unique_ptr<WebServer> m_server;
};

WebReply Stations::Request(const WebRequestHead& head, const std::string& peer)
{
    const WebVerdict verdict = JudgeRequest(head, m_policy);
    WebReply reply;
    reply.status = verdict.status;
    if (verdict.kind == WebVerdict::Page)
    {
        reply.contentType = "text/html; charset=utf-8";
        reply.body = StationPage();
        // Nothing from elsewhere, no framing by another site (a tap there
        // would acknowledge here), and the address with its token never
        // sent on.
        reply.headers = {"Cache-Control: no-store",
                         "Content-Security-Policy: default-src 'none'; script-src "
                         "'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; "
                         "frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
                         "X-Frame-Options: DENY", "X-Content-Type-Options: nosniff",
                         "Referrer-Policy: no-referrer"};
        return reply;
    }
    if (verdict.kind == WebVerdict::Refuse)
    {
        if (verdict.why)
            m_reports.Refused(peer, verdict.why);
        return reply;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (static_cast<int>(m_pages.size()) < m_maxPages)
        {
            auto page = std::make_unique<Page>();
            page->station = verdict.station;
            page->peer = peer;
            reply.socket = true;
            reply.ticket = ++m_lastTicket;
            m_pages.emplace(reply.ticket, std::move(page));
            return reply;
        }
    }
    // Told without the pages' lock: a slow standard error must not hold
    // up the GUI thread's Publish.
    reply.status = 503;
    m_reports.Refused(peer, "already " + std::to_string(m_maxPages) + " pages (WebMaxPages)");
    return reply;
}

int Stations::LivePages(const std::string& station) const
{
    int live = 0;
    for (const auto& [ticket, page] : m_pages)
        if (page->open && !page->lost && page->station == station)
            ++live;
    return live;
}

void Stations::Queue(WebEvent event)
{
    const bool first = m_events.empty();
    if (m_events.size() >= WebEventLimit)
    {
        m_events.pop_front();
        ++m_eventsDropped;
    }
    m_events.push_back(std::move(event));
    if (first && m_wake)
        m_wake();
}

void Stations::Opened(std::uint64_t ticket, WebLink& link)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pages.find(ticket);
    if (it == m_pages.end())
        return;
    Page& page = *it->second;
    const bool first = LivePages(page.station) == 0;
    page.link = &link;
    page.open = true;
    page.heard = Clock::now();
    if (first)
        Queue({WebEvent::Arrived, page.station, -1, page.peer});
    page.writer = std::thread([this, &page] { Write(page); });
}

void Stations::Lose(Page& page)
{
    if (page.lost || !page.open)
        return;
    page.lost = true;
    if (LivePages(page.station) == 0)
        Queue({WebEvent::Gone, page.station, -1, page.peer});
}

std::string Stations::StateText(const std::string& station, const PageView& view,
                                Clock::time_point now)
{
    JsonWriter json;
    json.Add("t", "state").Add("station", station).Add("name", station.empty() ? m_name : station);
    json.Add("shown", view.shown).Add("id", view.identity);
    if (view.shown)
    {
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - view.since);
        json.Add("fill", view.fill).Add("ink", view.ink).Add("text", view.text);
        json.Add("blinks", view.blinks).Add("age", static_cast<long long>(age.count()));
    }
    return json.Text();
}

// A page's own thread: the state of its screen whenever it changes, and a
// ping a second. Writes may block on a page that reads nothing; only this
// page waits for them.
void Stations::Write(Page& page)
{
    static const std::string ping = JsonWriter().Add("t", "ping").Text();
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<std::uint64_t> told;
    auto nextPing = Clock::now() + kPingEvery;
    while (!page.stopping && !page.lost)
    {
        const auto now = Clock::now();
        const auto screen = m_screens.find(page.station);
        const std::uint64_t generation = screen == m_screens.end() ? 0 : screen->second.generation;
        if (generation != told)
        {
            const std::string text = StateText(
                page.station, screen == m_screens.end() ? PageView() : screen->second.view, now);
            told = generation;
            lock.unlock();
            const bool sent = page.link->Send(text);
            lock.lock();
            if (!sent)
                Lose(page);
            continue;
        }
        if (now >= nextPing)
        {
            if (now - page.heard > PageSilenceLimit)
            {
                Lose(page);
                lock.unlock();
                page.link->Cut();
                lock.lock();
                break;
            }
            nextPing = now + kPingEvery;
            lock.unlock();
            const bool sent = page.link->Send(ping);
            lock.lock();
            if (!sent)
                Lose(page);
            continue;
        }
        page.wake.wait_until(lock, nextPing);
    }
    // The link stays the server's until Closed.
    page.wake.wait(lock, [&] { return page.stopping; });
}

bool Stations::Message(Page& page, const std::string& text)
{
    const auto members = ParseFlatJson(text.data(), text.size());
    if (!members)
        return false;
    const auto type = members->find("t");
    if (type == members->end() || type->second.kind != JsonValue::String)
        return false;
    page.heard = Clock::now();
    if (type->second.text != "ack")
        return true;  // a pong, or something a later page knows
    const auto id = members->find("id");
    if (id == members->end() || id->second.kind != JsonValue::Number)
        return true;
    const auto screen = m_screens.find(page.station);
    if (screen == m_screens.end())
        return true;
    const PageView& view = screen->second.view;
    if (!view.shown || id->second.number != view.identity || page.acked == view.since)
        return true;
    page.acked = view.since;
    Queue({WebEvent::Acknowledged, page.station, view.identity, page.peer});
    return true;
}

bool Stations::Frame(std::uint64_t ticket, int opcode, bool final, const char* data,
                     std::size_t size)
{
    if (opcode == WebCloseFrame)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_pages.find(ticket);
    if (it == m_pages.end())
        return false;
    Page& page = *it->second;
    if (page.lost)
        return false;
    if (opcode != WebText && opcode != WebContinuation)
        return false;
    // A message starts with a text frame; continuations only follow one.
    if ((opcode == WebText) == page.fragmenting)
        return false;
    if (page.partial.size() + size > kMessageLimit)
        return false;
    page.partial.append(data, size);
    page.fragmenting = !final;
    if (!final)
        return true;
    const auto now = Clock::now();
    if (now - page.second >= std::chrono::seconds(1))
    {
        page.second = now;
        page.messages = 0;
    }
    if (++page.messages > kMessagesPerSecond)
        return false;
    std::string text;
    text.swap(page.partial);
    return Message(page, text);
}

void Stations::Closed(std::uint64_t ticket)
{
    Page* page = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pages.find(ticket);
        if (it == m_pages.end())
            return;
        page = it->second.get();
        Lose(*page);
        page->stopping = true;
        page->wake.notify_all();
    }
    if (page->writer.joinable())
        page->writer.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    page->open = false;
    page->link = nullptr;
}

void Stations::Released(std::uint64_t ticket)
{
    std::unique_ptr<Page> page;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pages.find(ticket);
        if (it == m_pages.end())
            return;
        page = std::move(it->second);
        m_pages.erase(it);
    }
    // A handshake that failed after its writer started cannot happen
    // (the writer starts with Opened); still, never leave a thread behind.
    if (page->writer.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            page->stopping = true;
            page->wake.notify_all();
        }
        page->writer.join();
    }
}

}  // namespace

std::unique_ptr<WebStations> WebStations::Start(const WebSettings& settings,
                                                std::function<void()> wake)
{
    if (settings.port == 0)
        return nullptr;
    if (settings.port < 0 || settings.port > 65535)
    {
        Say("WebPort=" + std::to_string(settings.port) +
            " is not a port from 1 to 65535; running without station pages");
        return nullptr;
    }
    WebSettings used = settings;
    if (used.maxPages < 1 || used.maxPages > kMostPages)
    {
        Say("WebMaxPages=" + std::to_string(used.maxPages) + " is not from 1 to " +
            std::to_string(kMostPages) + "; using 64");
        used.maxPages = 64;
    }

    std::optional<AllowList> allow;
    if (!used.allow.empty())
    {
        std::vector<std::string> problems;
        allow = AllowList::Parse(used.allow, &problems, "WebAllow");
        for (const std::string& problem : problems)
            Say(problem);
        if (allow->Empty())
            Say("WebAllow names no address or network; station pages are refused to everyone");
    }
    const bool loopback = IsLoopbackAddress(used.bind);
    if (!loopback && used.token.empty() && !allow)
        Say("station pages are open to the network: anyone who can reach port " +
            std::to_string(used.port) + " on " + OneLogLine(used.bind, 60) +
            " can see the alerts and acknowledge them; WebToken=SECRET (the pages then need "
            "?token=SECRET in their address) or WebAllow=NETWORK[,NETWORK...] (10.0.0.0/24, "
            "192.168.1.20) limits who may");

    WebServerSetup setup;
    setup.bind = used.bind;
    setup.port = used.port;
    setup.allow = allow ? &*allow : nullptr;
    setup.threads = used.maxPages + kSpareThreads;
    auto stations = std::make_unique<Stations>(used, std::move(wake), loopback);
    std::string error;
    if (!stations->Listen(setup, &error))
    {
        Say("station pages on " + OneLogLine(used.bind, 60) + " port " + std::to_string(used.port) +
            ": " + OneLogLine(error) + "; running without station pages");
        return nullptr;
    }
    Say("station pages at http://" +
        (used.bind.find(':') != std::string::npos ? "[" + used.bind + "]" : used.bind) + ":" +
        std::to_string(used.port) + "/");
    return stations;
}
