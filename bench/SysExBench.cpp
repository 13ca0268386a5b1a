// SysEx assembly cost in process, on the PortMidi test double: the double
// queues each message as PortMidi delivers it (4-byte event words) and
// wxMidiInDevice::Read reassembles it, taking PortMidi's events in batches
// of up to 4096 as the listening thread does. Beside it, the double's
// Pm_Read alone over the same words in the same batches (the driver's
// share) and a plain memcpy of the same bytes (the ceiling).
//
// Each timed iteration is a batch of messages queued beforehand, outside
// the timed part. Prints table rows (see BenchStats.h); the usual Google
// Benchmark flags apply, --benchmark_repetitions sets the number of samples.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include "BenchStats.h"
#include "FakePortMidi.h"
#include "midi/wxMidi.h"

namespace
{

using Clock = std::chrono::steady_clock;

const long kSizes[] = {13, 500, 65536};

// F0, data bytes that differ from their neighbours, F7.
std::vector<uint8_t> SysExOfLength(size_t n)
{
    std::vector<uint8_t> bytes(n);
    bytes[0] = 0xF0;
    for (size_t i = 1; i + 1 < n; ++i)
        bytes[i] = uint8_t((i * 7) % 0x80);
    bytes[n - 1] = 0xF7;
    return bytes;
}

size_t EventsOf(size_t n)
{
    return (n + 3) / 4;
}

// About 64 KiB of message bytes per timed batch (16384 queued events, as
// one 64 KiB message is): long enough that reading the clock does not
// count, and the queue behind it no longer than that one message's.
size_t BatchOf(size_t n)
{
    return std::clamp<size_t>(64 * 1024 / n, 1, 4096);
}

// One open input device on a freshly reset double.
class Input
{
public:
    Input()
    {
        fakepm::Reset();
        m_id = fakepm::AddDevice("Bench In", true, false);
        m_device = new wxMidiInDevice(m_id, 5.0);
        m_ok = m_device->Open(nullptr, 4096) == wxMIDI_OK;
    }
    ~Input()
    {
        m_device->Close();
        delete m_device;
        fakepm::Reset();
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool ok() const { return m_ok; }
    wxMidiInDevice& device() { return *m_device; }
    void Queue(const std::vector<uint8_t>& bytes, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            fakepm::PushSysEx(m_id, bytes, 0);
    }

private:
    int m_id = -1;
    wxMidiInDevice* m_device = nullptr;
    bool m_ok = false;
};

// The double queues events in a std::deque, which frees its blocks as they
// are read: up to 256 KiB per batch at the top of the heap. glibc then
// returns those pages to the kernel (its trim threshold is 128 KiB), and the
// next batch's assembly buffers fault them in again, a cost that swings
// from run to run with the heap's layout. PortMidi's own queue is a ring
// buffer allocated once at open and causes no such churn, so the measures
// run with trimming off; one row keeps it on to show what it costs.
void SetHeapTrimming(bool on)
{
    mallopt(M_TRIM_THRESHOLD, on ? 128 * 1024 : 1 << 30);
}

void SetSizes(benchmark::State& state, size_t batch, size_t n)
{
    state.counters["bytes_per_iter"] = double(batch * n);
    state.counters["events_per_iter"] = double(batch * EventsOf(n));
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Memcpy(benchmark::State& state)
{
    SetHeapTrimming(false);
    const size_t n = size_t(state.range(0));
    const size_t batch = BatchOf(n);
    const std::vector<uint8_t> bytes = SysExOfLength(n);
    std::vector<uint8_t> out(n);
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < batch; ++i)
        {
            std::memcpy(out.data(), bytes.data(), n);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetIterationTime(Since(start));
    }
    SetSizes(state, batch, n);
}

void DriverRead(benchmark::State& state)
{
    SetHeapTrimming(false);
    const size_t n = size_t(state.range(0));
    const size_t batch = BatchOf(n);
    const size_t events = batch * EventsOf(n);
    const std::vector<uint8_t> bytes = SysExOfLength(n);
    std::vector<PmEvent> taken(4096);
    Input input;
    if (!input.ok())
    {
        state.SkipWithError("cannot open the input device");
        return;
    }
    for (auto _ : state)
    {
        input.Queue(bytes, batch);
        const Clock::time_point start = Clock::now();
        size_t read = 0;
        while (read < events)
        {
            long count = long(taken.size());
            if (input.device().Read(taken.data(), &count) != wxMIDI_OK || count < 1)
                break;
            benchmark::DoNotOptimize(taken.data());
            read += size_t(count);
        }
        state.SetIterationTime(Since(start));
        if (read != events)
        {
            state.SkipWithError("the double gave fewer events than queued");
            break;
        }
    }
    SetSizes(state, batch, n);
}

void ReadMessages(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const size_t batch = BatchOf(n);
    const std::vector<uint8_t> bytes = SysExOfLength(n);
    Input input;
    if (!input.ok())
    {
        state.SkipWithError("cannot open the input device");
        return;
    }
    // Once, untimed: the message comes back whole and unchanged.
    input.Queue(bytes, 1);
    wxMidiResult err = wxMIDI_OK;
    wxMidiMessage* first = input.device().Read(&err);
    const auto* sysEx = dynamic_cast<wxMidiSysExMessage*>(first);
    const bool same = sysEx && size_t(sysEx->GetLength()) == n &&
                      std::memcmp(sysEx->GetBytes(), bytes.data(), n) == 0;
    delete first;
    if (!same)
    {
        state.SkipWithError("Read did not return the message queued");
        return;
    }

    for (auto _ : state)
    {
        input.Queue(bytes, batch);
        const Clock::time_point start = Clock::now();
        size_t whole = 0;
        for (size_t i = 0; i < batch; ++i)
        {
            wxMidiMessage* msg = input.device().Read(&err);
            if (msg && err == wxMIDI_OK && msg->GetKind() == wxMIDI_KIND_SYSEX &&
                size_t(static_cast<wxMidiSysExMessage*>(msg)->GetLength()) == n)
                ++whole;
            delete msg;
        }
        state.SetIterationTime(Since(start));
        if (whole != batch)
        {
            state.SkipWithError("Read returned fewer whole messages than queued");
            break;
        }
    }
    SetSizes(state, batch, n);
}

void Read(benchmark::State& state)
{
    SetHeapTrimming(false);
    ReadMessages(state);
}

void ReadTrimming(benchmark::State& state)
{
    SetHeapTrimming(true);
    ReadMessages(state);
    SetHeapTrimming(false);
}

// Keeps the per-repetition runs; the table is printed after all have run.
class Collector : public benchmark::BenchmarkReporter
{
public:
    struct Sample
    {
        double seconds;  // per iteration
        double bytes;
        double events;
    };
    // function name -> size -> samples
    std::map<std::string, std::map<long, std::vector<Sample>>> samples;
    std::vector<std::string> errors;

    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.error_occurred)
            {
                errors.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            if (run.iterations == 0)
                continue;
            const long size = std::stol(run.run_name.args);
            samples[run.run_name.function_name][size].push_back(
                {run.real_accumulated_time / double(run.iterations),
                 run.counters.at("bytes_per_iter").value,
                 run.counters.at("events_per_iter").value});
            std::fputc('.', stderr);
        }
    }
};

std::string SizeName(long size)
{
    return size >= 1024 ? std::to_string(size / 1024) + " KiB" : std::to_string(size) + " B";
}

void PrintRows(const Collector& c)
{
    struct Kind
    {
        const char* function;
        const char* label;
    };
    const Kind kinds[] = {
        {"Read", "wxMidiInDevice::Read, whole messages"},
        {"ReadTrimming", "the same, glibc heap trimming on"},
        {"DriverRead", "the double's Pm_Read alone, same words and batches"},
        {"Memcpy", "memcpy of the same bytes (ceiling)"},
    };
    for (long size : kSizes)
    {
        std::map<std::string, bench::Summary> perEventOf;
        for (const Kind& kind : kinds)
        {
            auto f = c.samples.find(kind.function);
            if (f == c.samples.end() || !f->second.count(size))
                continue;
            std::vector<double> mbps;
            std::vector<double> nsPerEvent;
            for (const Collector::Sample& s : f->second.at(size))
            {
                mbps.push_back(s.bytes / s.seconds / 1e6);
                nsPerEvent.push_back(s.seconds * 1e9 / s.events);
            }
            const bench::Summary rate = bench::Summarize(mbps, true);
            const bench::Summary perEvent = bench::Summarize(nsPerEvent);
            perEventOf[kind.function] = perEvent;
            std::string target;
            std::string met;
            if (size == 65536 && std::string(kind.function) == "Read")
            {
                target = ">= 100 MB/s";
                met = rate.median >= 100 ? "yes" : "no";
            }
            auto cell = [](double mb, double ns) {
                return bench::Fixed(mb, mb < 100 ? 1 : 0) + " MB/s, " +
                       bench::Fixed(ns, ns < 1 ? 3 : 1) + " ns/event";
            };
            bench::PrintRow({"SysEx " + SizeName(size) + ": " + kind.label, "MB/s, ns per event",
                             rate.n, cell(rate.median, perEvent.median),
                             cell(rate.p95, perEvent.p95), cell(rate.p99, perEvent.p99), target,
                             met});
            if (std::string(kind.function) == "DriverRead" && perEventOf.count("Read"))
            {
                // What the assembly adds to each event, from the two medians.
                const double ns = perEventOf["Read"].median - perEvent.median;
                const double bytesPerEvent = double(size) / double(EventsOf(size_t(size)));
                bench::PrintRow({"SysEx " + SizeName(size) +
                                     ": Read minus the double's Pm_Read (what assembly adds)",
                                 "MB/s, ns per event", std::min(rate.n, perEventOf["Read"].n),
                                 ns > 0 ? cell(bytesPerEvent / ns * 1e3, ns) : "below the noise",
                                 "-", "-", "", ""});
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer wx;
    if (!wx.IsOk())
    {
        std::fprintf(stderr, "cannot initialise wx\n");
        return 1;
    }
    wxMidiContext::GetInstance();

    for (auto* b : {benchmark::RegisterBenchmark("Memcpy", Memcpy),
                    benchmark::RegisterBenchmark("DriverRead", DriverRead),
                    benchmark::RegisterBenchmark("Read", Read)})
    {
        for (long size : kSizes)
            b->Arg(size);
        b->UseManualTime();
    }
    // Only the largest message grows its buffer far enough to matter.
    benchmark::RegisterBenchmark("ReadTrimming", ReadTrimming)->Arg(65536)->UseManualTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    std::fputc('\n', stderr);
    for (const std::string& error : collector.errors)
        std::fprintf(stderr, "error: %s\n", error.c_str());
    PrintRows(collector);
    return collector.errors.empty() ? 0 : 1;
}
