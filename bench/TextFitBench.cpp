// Layout time of fitted alert text with the real measurer: the alert's
// bold face measured through a device context, as the alert window does at
// its first paint after a show. Needs a display: run under scripts/with-x.sh.
//
// Each iteration lays out one text once; every iteration's time is kept, so
// the table shows percentiles of single layouts. The first layout in the
// process is timed on its own: it pays for loading the font at every size
// the search tries, which later layouts find cached.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>

#include "BenchStats.h"
#include "display/TextFit.h"
#include "display/textwindow.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Cue words up to `bytes` long.
std::string CueText(size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "Standby for Act 2, Scene 3: lights, sound and fly cues, places please. ";
    return text.substr(0, bytes);
}

struct Case
{
    const char* name;
    size_t bytes;
    int width, height, textSize;
};

// The default window and text size, and a whole display with a large text
// size, which makes the search come down a long way.
const Case kCases[] = {
    {"8 B, 600x300 from 28 pt", 8, 600, 300, 28},
    {"64 B, 600x300 from 28 pt", 64, 600, 300, 28},
    {"492 B, 600x300 from 28 pt", 492, 600, 300, 28},
    {"492 B, 1920x1080 from 200 pt", 492, 1920, 1080, 200},
};

std::map<std::string, std::vector<double>> g_samples;  // case -> ms per layout

struct Measuring
{
    wxBitmap bitmap{1, 1};
    wxMemoryDC dc{bitmap};
};

Measuring& Context()
{
    static Measuring m;
    return m;
}

FitLayout LayOut(const Case& c, const wxString& text)
{
    DcTextMeasurer measurer(Context().dc, AlertFont(c.textSize));
    return FitText(text, c.width, c.height, c.textSize, measurer);
}

void Layout(benchmark::State& state, const Case& c)
{
    const wxString text(CueText(c.bytes));
    std::vector<double>& samples = g_samples[c.name];
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        FitLayout layout = LayOut(c, text);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(layout);
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1e3);
        if (layout.lines.empty())
        {
            state.SkipWithError("no lines laid out");
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start wx: is $DISPLAY set?\n");
        return 1;
    }
    wxTheApp->CallOnInit();

    // Before anything else has measured text: what the first alert of any
    // kind pays (the font system starting, the face at one size), then what
    // a first fitted layout adds (the face at the other sizes it tries).
    const Case& coldCase = kCases[2];
    Clock::time_point start = Clock::now();
    Context().dc.SetFont(AlertFont(coldCase.textSize));
    wxCoord width = 0, height = 0;
    Context().dc.GetTextExtent(wxString(CueText(coldCase.bytes)), &width, &height);
    const double plainMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    start = Clock::now();
    const FitLayout cold = LayOut(coldCase, wxString(CueText(coldCase.bytes)));
    const double coldMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    for (const Case& c : kCases)
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) { Layout(s, c); })
            ->UseManualTime()
            ->Iterations(2000);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::ConsoleReporter quiet;
    quiet.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&quiet);

    bench::PrintRow({"Text fit: first text measured in the process, one line at 28 pt", "ms", 1,
                     bench::Fixed(plainMs, 2), "-", "-", "", ""});
    bench::PrintRow({"Text fit: first layout after that, " + std::string(coldCase.name) + " (" +
                         std::to_string(cold.pointSize) + " pt)",
                     "ms", 1, bench::Fixed(coldMs, 2), "-", "-", "", ""});
    for (const Case& c : kCases)
    {
        const bench::Summary s = bench::Summarize(g_samples[c.name]);
        std::string target, met;
        if (c.bytes == 492)
        {
            target = "p99 < 2";
            met = s.p99 < 2 ? "yes" : "no";
        }
        bench::PrintRow(
            bench::MakeRow(std::string("Text fit: layout of ") + c.name, "ms", s, 3, target, met));
    }
    wxEntryCleanup();
    return 0;
}
