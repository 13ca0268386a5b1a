// The station server alone, driven line by line, for the browser tests of
// the page and the bad-input tests of the server: what a test writes on
// standard input is published, what the pages do comes back on standard
// output.
//
//   web_station_host KEY=VALUE...     port= bind= allow= token= max= name=
//
// In:  show STATION ID FILL INK BLINKS TEXT   (STATION "-" is "/"; "\n" in TEXT a line break)
//      hide STATION ID
//      quit
// Out: ready PORT
//      arrived STATION PEER | gone STATION | ack STATION ID      (STATION "-" for "/")
//      published N          (after the Nth command was published)

#include "web/WebStations.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace
{

std::string Station(const std::string& word)
{
    return word == "-" ? std::string() : word;
}

std::string Word(const std::string& station)
{
    return station.empty() ? "-" : station;
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n')
        {
            out += '\n';
            ++i;
        }
        else
            out += text[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    WebSettings settings;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const std::size_t equals = arg.find('=');
        const std::string key = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        if (key == "port")
            settings.port = std::stoi(value);
        else if (key == "bind")
            settings.bind = value;
        else if (key == "allow")
            settings.allow = value;
        else if (key == "token")
            settings.token = value;
        else if (key == "max")
            settings.maxPages = std::stoi(value);
        else if (key == "name")
            settings.name = value;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> lines;
    bool events = false;
    bool ended = false;

    auto stations = WebStations::Start(settings, [&] {
        std::lock_guard<std::mutex> lock(mutex);
        events = true;
        wake.notify_all();
    });
    if (!stations)
        return 1;
    std::printf("ready %d\n", stations->Port());
    std::fflush(stdout);

    std::thread reader([&] {
        std::string line;
        while (std::getline(std::cin, line))
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(line);
            wake.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        wake.notify_all();
    });
    reader.detach();

    int published = 0;
    for (;;)
    {
        std::deque<std::string> todo;
        bool take = false;
        bool done = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [&] { return events || !lines.empty() || ended; });
            todo.swap(lines);
            take = events;
            events = false;
            done = ended && todo.empty();
        }
        if (take)
        {
            for (const WebEvent& event : stations->TakeEvents())
            {
                if (event.kind == WebEvent::Arrived)
                    std::printf("arrived %s %s\n", Word(event.station).c_str(), event.peer.c_str());
                else if (event.kind == WebEvent::Gone)
                    std::printf("gone %s\n", Word(event.station).c_str());
                else
                    std::printf("ack %s %d\n", Word(event.station).c_str(), event.identity);
            }
            std::fflush(stdout);
        }
        for (const std::string& line : todo)
        {
            std::istringstream in(line);
            std::string command, station;
            in >> command >> station;
            if (command == "quit")
                return 0;
            PageView view;
            in >> view.identity;
            if (command == "show")
            {
                view.shown = true;
                in >> view.fill >> view.ink >> view.blinks;
                std::string text;
                std::getline(in >> std::ws, text);
                view.text = Unescaped(text);
                view.since = std::chrono::steady_clock::now();
            }
            stations->Publish(Station(station), view);
            std::printf("published %d\n", ++published);
            std::fflush(stdout);
        }
        if (done)
            return 0;
    }
}
