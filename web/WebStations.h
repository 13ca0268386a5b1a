#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Browser stations: any browser that opens this Palisar's page is a
// screen. "/" mirrors what this Palisar shows; "/?station=NAME" is a
// station of the venue with a screen of its own, hosted here. Pages get
// the full state of their screen on connect and every change after it,
// and send back acknowledgements. The server runs on threads of its own;
// Publish, TakeEvents and Pages are for the GUI thread and never wait on a
// page.

// The settings it is made from, as the settings file gives them.
struct WebSettings
{
    int port = 0;                    // WebPort; 0 is off
    std::string bind = "127.0.0.1";  // WebBind
    std::string allow;               // WebAllow; empty: not set
    std::string token;               // WebToken; empty: none
    int maxPages = 64;               // WebMaxPages
    std::string name;                // this Palisar's Station, shown on "/"
};

// What a screen shows, as a page draws it.
struct PageView
{
    bool shown = false;
    int identity = -1;  // the alert's ID; while hidden, the one that went, or -1
    std::string fill;   // "#RRGGBB"
    std::string ink;    // the text's colour, "#RRGGBB"
    std::string text;   // UTF-8; a line feed starts a line
    int blinks = 0;     // as the alert came up
    // When it came up, for the blinks of a page that arrives during them.
    std::chrono::steady_clock::time_point since{};

    bool operator==(const PageView& other) const
    {
        return shown == other.shown && identity == other.identity && fill == other.fill &&
               ink == other.ink && text == other.text && blinks == other.blinks &&
               since == other.since;
    }
};

// What happened on the pages' side, oldest first.
struct WebEvent
{
    enum Kind
    {
        Arrived,      // the first page of `station` is there
        Gone,         // the last page of `station` closed, or stopped answering
        Acknowledged  // a page of `station` acknowledged alert `identity`
    };
    Kind kind = Arrived;
    std::string station;  // empty: "/", this Palisar's own screen
    int identity = -1;
    std::string peer;  // the page's address
};

// A page connected now, for the tray menu.
struct PageInfo
{
    std::string station;  // empty: "/"
    std::string peer;
};

class WebStations
{
public:
    // Starts the server when the settings ask for one, saying on standard
    // error (lines starting "Palisar: ") what cannot be had and what is
    // open to whom; nothing when WebPort is 0 or the port cannot be had.
    // `wake` runs on a server thread when events start waiting.
    static std::unique_ptr<WebStations> Start(const WebSettings& settings,
                                              std::function<void()> wake);
    virtual ~WebStations() = default;

    // The screen of `station` ("" for this Palisar's own) shows `view`
    // from now on: its pages are told, and so is every page that comes.
    virtual void Publish(const std::string& station, const PageView& view) = 0;
    // This Palisar's station name, which its own page shows, from now on.
    virtual void SetName(const std::string& name) = 0;
    // Every event waiting, oldest first.
    virtual std::deque<WebEvent> TakeEvents() = 0;
    // Every page connected now, oldest first.
    virtual std::vector<PageInfo> Pages() const = 0;
    // The port listened on.
    virtual int Port() const = 0;
};

// How long a page may stay silent before it counts as gone.
constexpr std::chrono::seconds PageSilenceLimit{5};
// Most events kept for the GUI thread; beyond it the oldest go.
constexpr std::size_t WebEventLimit = 1024;
