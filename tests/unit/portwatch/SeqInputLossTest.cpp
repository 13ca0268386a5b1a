// Reading the sequencer's count of input it could not deliver from its
// client information, as the kernel writes it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "midi/SeqInputLoss_alsa.h"

namespace
{

// Taken from a running system while a PortMidi client (128) had not read
// its queue for three seconds; the watcher's own client is 129.
const char kInfo[] = R"(Client info
  cur  clients : 4
  peak clients : 5
  max  clients : 192

Client   0 : "System" [Kernel Legacy]
  Port   0 : "Timer" (Rwe-)
  Port   1 : "Announce" (R-e-)
    Connecting To: 129:0
Client  14 : "Midi Through" [Kernel Legacy]
  Port   0 : "Midi Through Port-0" (RWe-)
    Connecting To: 128:1[t:0]
Client 128 : "Client-128" [User Legacy]
  Port   1 : "port-1" (rwe-)
    Connected From: 14:0[t:0]
  Output pool :
    Pool size          : 500
    Cells in use       : 0
    Peak cells in use  : 0
    Alloc success      : 0
    Alloc failures     : 7
  Input pool :
    Pool size          : 200
    Cells in use       : 190
    Peak cells in use  : 200
    Alloc success      : 1090
    Alloc failures     : 90
Client 129 : "Palisar port watch" [User]
  Port   0 : "announcements" (-We-)
  Output pool :
    Pool size          : 500
    Cells in use       : 0
    Peak cells in use  : 0
    Alloc success      : 0
    Alloc failures     : 0
  Input pool :
    Pool size          : 200
    Cells in use       : 0
    Peak cells in use  : 2
    Alloc success      : 12
    Alloc failures     : 3
)";

// One question put to the listing above: the clients to ask about and the sum expected. A sum of
// -1 means that nothing could be told, which has to stay apart from 0, a real count of no
// failures.
struct InfoCase
{
    const char* what;
    std::vector<int> clients;
    long long failures;
};

// GoogleTest prints a parameter with this in its reports; without it they would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const InfoCase& c)
{
    return out << c.what;
}

// Client 128 has 7 failures in its output pool and 90 in its input pool, so reading the wrong pool
// would show. Asked together, 128 and 129 give 90 + 3 = 93.
const InfoCase kCases[] = {
    {"the input pool's failures count, not the output pool's", {128}, 90},
    {"an older kernel's client line reads the same", {129}, 3},
    {"several clients add up", {128, 129}, 93},
    {"a client that is not listed cannot tell", {130}, -1},
    {"a kernel client has no input pool to tell of", {14}, -1},
    {"no clients, nothing to tell", {}, -1},
};

class SeqInputLoss : public ::testing::TestWithParam<InfoCase>
{};

TEST_P(SeqInputLoss, SumsTheInputPoolFailuresOfTheClientsAsked)
{
    // Reading uses up a stream, so each case gets a new one over the same text.
    std::istringstream info(kInfo);
    EXPECT_EQ(InputPoolFailures(info, GetParam().clients), GetParam().failures);
}

INSTANTIATE_TEST_SUITE_P(Table, SeqInputLoss, ::testing::ValuesIn(kCases));

TEST(SeqInputLossFile, SomethingElseThanTheSequencersInformationTellsNothing)
{
    // The client line, the pool heading and the failure line are all there, but the count is a
    // word. The answer has to be -1 and not 0, since 0 would pass for a count.
    std::istringstream junk("Client 128 : x\n  Input pool :\n    Alloc failures : lots\n");
    EXPECT_EQ(InputPoolFailures(junk, {128}), -1);
    std::istringstream empty("");
    EXPECT_EQ(InputPoolFailures(empty, {128}), -1);
}

}  // namespace
