// The OSC road's own cost, in process: a datagram read through the codec,
// the station's addresses and the mapping, as the OSC thread reads each
// one; address patterns matched against a station's methods, ours beside
// liblo's lo_pattern_match (the matcher of the common C library) where liblo is
// there. Each sample times a loop long enough for the clock not to count.
// Prints table rows (BenchStats.h).
//
//   palisar_osc_bench [--samples N]
#include "BenchStats.h"
#include "osc/OscPattern.h"
#include "osc/OscServer.h"
#include "osc/Stations.h"

#ifdef PALISAR_HAVE_LIBLO
#include <lo/lo.h>
#endif

#include <wx/log.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// What the matchers answer, kept so that no loop is optimised away.
volatile int benchmarkSink = 0;

// Nanoseconds per call of `work`, one figure a sample.
bench::Summary Time(int samples, long callsPerSample, const std::function<void()>& work)
{
    std::vector<double> ns;
    for (int s = 0; s < samples; ++s)
    {
        const auto start = Clock::now();
        for (long i = 0; i < callsPerSample; ++i)
            work();
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                     double(callsPerSample));
    }
    return bench::Summarize(ns);
}

OscAddressing Foh()
{
    OscAddressing addressing;
    addressing.methods = StationMethods("FOH", true);
    addressing.quietForOthers = true;
    return addressing;
}

}  // namespace

int main(int argc, char** argv)
{
    int samples = 30;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--samples") == 0)
            samples = std::max(1, std::atoi(argv[++i]));
    wxLog::SetLogLevel(wxLOG_Error);

    size_t taken = 0;
    OscPacketReader reader([&](const OscRequest&) { ++taken; }, nullptr, Foh());
    const std::vector<char> show = OscAlertDatagram('S', 5, 'R', "Stand by");
    const std::vector<char> pattern = OscAlertDatagram('S', 5, 'R', "Stand by", "{FOH,Stage*}");
    std::vector<char> bundle = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 60; ++i)
    {
        const uint32_t size = static_cast<uint32_t>(show.size());
        for (int shift = 24; shift >= 0; shift -= 8)
            bundle.push_back(static_cast<char>(size >> shift));
        bundle.insert(bundle.end(), show.begin(), show.end());
    }
    OscPeer from;
    from.length = 16;

    const auto read = [&](const std::vector<char>& datagram) {
        return [&] { reader.Read(datagram.data(), datagram.size(), from); };
    };
    bench::PrintRow(bench::MakeRow("OSC read: /palisar/show datagram -> request", "ns",
                                   Time(samples, 20000, read(show)), 0));
    bench::PrintRow(bench::MakeRow("OSC read: /palisar/{FOH,Stage*}/show datagram -> request", "ns",
                                   Time(samples, 20000, read(pattern)), 0));
    bench::PrintRow(bench::MakeRow("OSC read: bundle of 60 shows (1,456 bytes) -> 60 requests",
                                   "ns", Time(samples, 1000, read(bundle)), 0));
    if (taken == 0)
        std::fprintf(stderr, "osc bench: nothing was taken\n");

    // The station's ten methods against patterns: a list with a '*', and
    // the worst the reader lets through (128 bytes, three '*' that each
    // could take much).
    const OscAddressing foh = Foh();
    std::string worst = "/palisar/*";
    while (worst.size() < 60)
        worst += 'a';
    worst += '*';
    while (worst.size() < 120)
        worst += 'a';
    worst += "*b/show";
    worst.resize(std::min<size_t>(worst.size(), OscAddressLimit));
    const std::string hostile = "*a*a*a*a*a*a*a*b";
    const std::string runOfAs(40, 'a');
    struct Case
    {
        std::string label;
        std::string pattern;
        std::vector<std::string> addresses;
    };
    std::vector<std::string> methods;
    for (const OscMethod& method : foh.methods)
        methods.push_back(method.path);
    const Case cases[] = {
        {"/palisar/{FOH,Stage*}/show against 10 methods", "/palisar/{FOH,Stage*}/show", methods},
        {"128 bytes with three '*' against 10 methods", worst, methods},
        {"*a*a*a*a*a*a*a*b against 40 a's (8 '*': the matcher alone, the reader refuses it)",
         hostile,
         {runOfAs}},
    };
    for (const Case& c : cases)
    {
        const long calls = c.addresses.size() > 1 ? 20000 : 2000;
        bench::PrintRow(bench::MakeRow("OSC pattern, ours: " + c.label, "ns",
                                       Time(samples, calls,
                                            [&] {
                                                const OscPattern compiled(c.pattern);
                                                for (const std::string& a : c.addresses)
                                                    benchmarkSink += compiled.Matches(a);
                                            }),
                                       0));
#ifdef PALISAR_HAVE_LIBLO
        bench::PrintRow(bench::MakeRow(
            "OSC pattern, liblo: " + c.label, "ns",
            Time(c.addresses.size() > 1 ? samples : 3, c.addresses.size() > 1 ? calls : 1,
                 [&] {
                     for (const std::string& a : c.addresses)
                         benchmarkSink += lo_pattern_match(a.c_str(), c.pattern.c_str());
                 }),
            0));
#endif
    }
    return 0;
}
