// The real program under a long, seeded stream of mixed MIDI traffic:
// alerts of every command and colour, foreign, truncated and oversize
// SysEx, notes and controllers, clocks, active sensing and random bytes.
// A model of the alert state table is fed the same alerts. After every
// batch the window on screen must match the model (shown or not, and its
// colour); at the end the process must be alive, the alert it shows must
// be the model's identity, resident memory must not have grown by 1 MB
// since warm-up, and Exit must end it cleanly.
//
// The stream is built so that the model stays exact:
//  - a truncated SysEx is always followed, in the same write, by a channel
//    message whose status byte ends it, so the device layer never waits
//    for its timeout; one that still holds five bytes is padded to a
//    whole word by the driver and is an alert, modelled as one;
//  - a timed show ("F") that starts the 15-second splash timer is followed
//    at once by a hide of the same alert, which stops the timer;
//  - random bytes never contain F0, so they cannot open a SysEx.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PalisarProcess.h"

namespace
{

using namespace std::chrono_literals;
using e2e::Alert;
using e2e::Launch;
using e2e::Palisar;
using testsupport::Rgb;
using Bytes = std::vector<unsigned char>;

const char kColourLetters[] = "BGYORPEWK";

// The alert state table, fed the alerts the program should see.
struct AlertModel
{
    int active = -1;          // identity shown, -1 for none
    char colour = 0;          // colour letter of the alert shown
    bool timerArmed = false;  // a timed show's splash timer is running

    void Apply(unsigned char id, char command, char colourByte)
    {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(colourByte)));
        if (letter == 0 || std::string(kColourLetters).find(letter) == std::string::npos)
            letter = 'E';
        const bool none = active == -1;
        const bool mine = active == id;
        auto show = [&] {
            active = id;
            colour = letter;
        };
        auto hide = [&] {
            active = -1;
            timerArmed = false;
        };
        if (c == 'S' && none)
            show();
        else if (c == 'H' && mine)
            hide();
        else if (c == 'T' && none)
            show();
        else if (c == 'T' && mine)
            hide();
        else if (c == 'F' && none)
        {
            show();
            timerArmed = true;
        }
    }
};

// One piece of the stream: its bytes and how many alert signatures the
// program should recognise in it.
struct Unit
{
    Bytes bytes;
    size_t signatures = 0;
};

// Seeded generator of the stream; it feeds the model as it goes.
class Stream
{
public:
    Stream(unsigned seed, AlertModel& model) : m_rng(seed), m_model(model) {}

    Unit Next()
    {
        // A running timer is never left to the clock: hide its alert now.
        if (m_model.timerArmed)
            return WholeAlert(static_cast<unsigned char>(m_model.active), Pick("Hh"));
        const int kind = Int(0, 99);
        if (kind < 24)
            return WholeAlert(Identity(), Pick("SSHHTTFFshtfQ"));
        if (kind < 31)
            return Foreign();
        if (kind < 39)
            return Truncated();
        if (kind < 43)
            return Oversize();
        if (kind < 63)
            return Channel();
        if (kind < 78)
            return {{0xF8}, 0};  // timing clock
        if (kind < 88)
            return {{0xFE}, 0};  // active sensing
        return Random();
    }

    // A full alert of this command with a random colour and text.
    Unit WholeAlert(unsigned char id, char command)
    {
        return WholeAlert(id, command, Pick("BGYORPEWKbgyorpewkXz"));
    }

    Unit WholeAlert(unsigned char id, char command, char colour)
    {
        m_model.Apply(id, command, colour);
        Bytes bytes = Alert(id, command, colour, Text(Int(0, 40)));
        // Real-time bytes may arrive in the middle of a SysEx; the input
        // filter takes them out and the alert stays whole.
        if (Int(0, 4) == 0)
            bytes.insert(bytes.begin() + Int(1, static_cast<int>(bytes.size()) - 1),
                         Int(0, 1) ? 0xF8 : 0xFE);
        return {bytes, 1};
    }

private:
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    char Pick(const std::string& from)
    {
        return from[static_cast<size_t>(Int(0, int(from.size()) - 1))];
    }
    unsigned char Identity()
    {
        static const unsigned char ids[] = {0, 1, 2, 3, 64, 127};
        return ids[Int(0, 5)];
    }

    // Text bytes are MIDI data bytes; now and then a 00 ends the text early.
    std::string Text(int length)
    {
        std::string text;
        for (int i = 0; i < length; ++i)
            text += Int(0, 30) == 0 ? '\0' : static_cast<char>(Int(0x20, 0x7E));
        return text;
    }

    Unit Foreign()
    {
        Bytes bytes{0xF0};
        switch (Int(0, 2))
        {
            case 0: bytes.insert(bytes.end(), {0x7E, 0x7F, 0x06, 0x01}); break;  // identity request
            case 1: bytes.insert(bytes.end(), {0x7D, 0x50, 0x4B}); break;        // one letter off
            default: bytes.insert(bytes.end(), {0x43, 0x10, 0x4C}); break;
        }
        for (int n = Int(0, 40); n > 0; --n)
            bytes.push_back(static_cast<unsigned char>(Int(0, 0x7F)));
        bytes.push_back(0xF7);
        return {bytes, 0};
    }

    // An alert or a foreign SysEx cut short, then a channel message whose
    // status byte ends it.
    Unit Truncated()
    {
        Unit unit;
        if (Int(0, 1))
        {
            const unsigned char id = Identity();
            const char command = Pick("SHTQsht");
            const char colour = Pick("BGYORPEWKx");
            Bytes whole = Alert(id, command, colour, Text(Int(0, 20)));
            whole.pop_back();  // no F7
            const int length = Int(1, static_cast<int>(whole.size()));
            unit.bytes.assign(whole.begin(), whole.begin() + length);
            // SysEx arrives in 4-byte words and the last, partial one is
            // padded with zeros, which the device layer keeps: from five
            // bytes on the message is at least eight long, an alert whose
            // missing command or colour reads as 00.
            if (length >= 5)
            {
                m_model.Apply(id, length > 5 ? command : '\0', length > 6 ? colour : '\0');
                unit.signatures = 1;
            }
        }
        else
        {
            unit.bytes = Foreign().bytes;
            unit.bytes.resize(static_cast<size_t>(Int(1, static_cast<int>(unit.bytes.size()) - 1)));
        }
        const Bytes end = Channel().bytes;
        unit.bytes.insert(unit.bytes.end(), end.begin(), end.end());
        return unit;
    }

    // A well-formed show that is too long for the 500-byte buffer: dropped
    // whole, so it must not show anything.
    Unit Oversize()
    {
        return {Alert(Identity(), 'S', Pick(kColourLetters), std::string(Int(494, 1500), 'o')), 0};
    }

    Unit Channel()
    {
        const unsigned char channel = static_cast<unsigned char>(Int(0, 15));
        auto data = [&] { return static_cast<unsigned char>(Int(0, 0x7F)); };
        switch (Int(0, 5))
        {
            case 0: return {{static_cast<unsigned char>(0x90 | channel), data(), data()}, 0};
            case 1: return {{static_cast<unsigned char>(0x80 | channel), data(), data()}, 0};
            case 2: return {{static_cast<unsigned char>(0xB0 | channel), data(), data()}, 0};
            case 3: return {{static_cast<unsigned char>(0xC0 | channel), data()}, 0};
            case 4: return {{static_cast<unsigned char>(0xE0 | channel), data(), data()}, 0};
            default:  // a note-on and two more under running status
                return {{static_cast<unsigned char>(0x90 | channel), data(), data(), data(), data(),
                         data(), 0x00},
                        0};
        }
    }

    Unit Random()
    {
        Unit unit;
        for (int n = Int(1, 16); n > 0; --n)
        {
            unsigned char b = static_cast<unsigned char>(Int(0, 255));
            unit.bytes.push_back(b == 0xF0 ? 0xF4 : b);
        }
        return unit;
    }

    std::mt19937 m_rng;
    AlertModel& m_model;
};

unsigned long EnvNumber(const char* name, unsigned long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

// Counts log lines that hold a text, reading only what was added since the
// last call: the log of a long run is far too big to read again each time.
class LogCounter
{
public:
    LogCounter(std::string path, std::string text)
        : m_path(std::move(path)), m_text(std::move(text))
    {}

    size_t Count()
    {
        std::ifstream log(m_path, std::ios::binary);
        log.seekg(static_cast<std::streamoff>(m_offset));
        std::string chunk((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        m_offset += chunk.size();
        m_partial += chunk;
        size_t start = 0;
        for (size_t end = m_partial.find('\n'); end != std::string::npos;
             start = end + 1, end = m_partial.find('\n', start))
        {
            if (m_partial.substr(start, end - start).find(m_text) != std::string::npos)
                ++m_count;
        }
        m_partial.erase(0, start);
        return m_count;
    }

private:
    std::string m_path;
    std::string m_text;
    size_t m_offset = 0;
    std::string m_partial;
    size_t m_count = 0;
};

TEST(Soak, LongMixedStreamKeepsTheAlertStateExactAndMemoryFlat)
{
    const unsigned long messages = EnvNumber("PALISAR_SOAK_MESSAGES", 2000);
    const unsigned seed = static_cast<unsigned>(EnvNumber("PALISAR_SOAK_SEED", 20261215));
    const bool checkRss = std::getenv("PALISAR_SOAK_SKIP_RSS") == nullptr;
    std::cout << "soak: " << messages << " messages, seed " << seed << "\n";

    // A file value of 16 keeps a timed alert up for 15 seconds, far longer
    // than a timed show stays up before the stream hides it.
    Palisar app(Launch("MidiInPort=Palisar Test In\nWindowWidth=400\nWindowHeight=150\n"
                       "TextSize=12\nSplashDuration=16\n"));
    ASSERT_TRUE(app.WaitForLog("Starting MIDI Listening")) << app.Log();

    AlertModel model;
    Stream stream(seed, model);
    LogCounter recognised(app.dir().file("palisar.log"), "Signature recognized");
    size_t expectedSignatures = 0;
    unsigned char marker = 0;

    // Sends units as one write (under the pipe's atomic size, so a
    // truncated SysEx and the status byte that ends it arrive together),
    // closed by an alert with the unknown command Q that changes nothing
    // but says when the program has worked the batch off.
    auto sendBatch = [&](const std::vector<Unit>& units) {
        Bytes batch;
        for (const Unit& unit : units)
        {
            batch.insert(batch.end(), unit.bytes.begin(), unit.bytes.end());
            expectedSignatures += unit.signatures;
        }
        const Bytes mark = Alert(marker++ & 0x7F, 'Q', 'E', "mark");
        batch.insert(batch.end(), mark.begin(), mark.end());
        ++expectedSignatures;
        app.Send(batch);
        ASSERT_TRUE(testsupport::WaitFor(
            "batch worked off", [&] { return recognised.Count() >= expectedSignatures; }, 60s))
            << "recognised " << recognised.Count() << " of " << expectedSignatures;
        ASSERT_EQ(recognised.Count(), expectedSignatures);
        ASSERT_TRUE(testsupport::WaitFor(
            "alert window as the model says",
            [&] { return app.AlertWindow().has_value() == (model.active != -1); }))
            << "model: " << model.active;
        if (model.active != -1)
        {
            const Rgb want = e2e::ColourOf(model.colour);
            ASSERT_TRUE(testsupport::WaitFor("alert colour as the model says",
                                             [&] {
                                                 auto w = app.AlertWindow();
                                                 return w &&
                                                        app.x().PixelAt(w->x + 6, w->y + 6) == want;
                                             }))
                << "model colour " << model.colour;
        }
    };

    // Warm-up: every colour shown and hidden once, so fonts, colours and
    // window buffers exist before the baseline is taken.
    for (const char colour : std::string(kColourLetters))
    {
        sendBatch({stream.WholeAlert(5, 'S', colour)});
        sendBatch({stream.WholeAlert(5, 'H', colour)});
    }
    if (::testing::Test::HasFatalFailure())
        return;

    const unsigned long warmUp = std::min<unsigned long>(messages / 10, 500);
    long baseline = -1;
    unsigned long sent = 0;
    while (sent < messages)
    {
        if (baseline < 0 && sent >= warmUp)
            baseline = testsupport::ResidentKiB(app.pid());
        std::vector<Unit> units;
        size_t bytes = 0;
        while (sent < messages && bytes < 3000)
        {
            units.push_back(stream.Next());
            bytes += units.back().bytes.size();
            ++sent;
            // A timed show and the hide that stops its timer go together.
            if (model.timerArmed)
            {
                units.push_back(stream.Next());
                ++sent;
            }
        }
        sendBatch(units);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    const long after = testsupport::ResidentKiB(app.pid());

    EXPECT_TRUE(app.process().running());
    std::cout << "soak: resident " << baseline << " KiB after warm-up, " << after
              << " KiB at the end (" << (after - baseline) << " KiB)\n";
    if (checkRss)
    {
        EXPECT_LT(after - baseline, 1024) << "resident memory grew by 1 MB or more";
    }

    // The identity on screen is the model's: a hide for another identity
    // leaves it, a hide for this one removes it.
    if (model.active == -1)
    {
        sendBatch({stream.WholeAlert(9, 'S')});
        ASSERT_EQ(model.active, 9);
    }
    const unsigned char shown = static_cast<unsigned char>(model.active);
    sendBatch({stream.WholeAlert(static_cast<unsigned char>((shown + 1) & 0x7F), 'H')});
    EXPECT_TRUE(app.AlertWindow().has_value());
    sendBatch({stream.WholeAlert(shown, 'H')});
    EXPECT_FALSE(app.AlertWindow().has_value());

    const auto code = app.ExitFromTray();
    ASSERT_TRUE(code) << "still running after Exit";
    EXPECT_EQ(*code, 0);
}

}  // namespace
