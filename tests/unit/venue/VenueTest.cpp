// A station among others: names and the addresses they answer to (OSC
// address patterns), who may send, what is on screen as the
// state table leaves it, the messages that go back byte for byte, the
// acknowledgement on MIDI, and palisar-send's --osc options.
#include "alert/AlertDispatch.h"
#include "osc/AllowList.h"
#include "osc/AnswerBudget.h"
#include "osc/ScreenState.h"
#include "osc/Stations.h"
#include "osc/VenueClient.h"
#include "osc/VenueMessages.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// --- station names and the addresses they answer to -----------------------

TEST(StationName, TakesOneToThirtyTwoNameCharactersAndNothingElse)
{
    // The lengths 32 and 33 sit on either side of the limit. The accepted rows show letters,
    // digits, underscore and hyphen; the refused ones each hold a single character that would mean
    // something else in an address, a pattern or a MIDI message, or a comma.
    const struct
    {
        std::string name;
        bool ok;
    } cases[] = {
        {"FOH", true},
        {"Stage_Left-2", true},
        {std::string(32, 'a'), true},
        {"", false},
        {std::string(33, 'a'), false},
        {"Green Room", false},   // a blank
        {"FOH/Left", false},     // a level of its own in an address
        {"F*", false},           // a pattern is not a name
        {"Caf\xc3\xa9", false},  // outside 7 bits: not a SysEx data byte
        {"a,b", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(CheckStationName(c.name, &why), c.ok);
        // The reason has to be filled in exactly when the name is refused, so an accepted name
        // must leave it empty.
        EXPECT_EQ(why.empty(), c.ok);
    }
}

TEST(StationName, PalisarSendTakesNamesAndPatternsOfThemButNoOtherLevel)
{
    // What is accepted here is put between "/palisar/" and the method, so a slash would add a
    // level and a blank is no part of an address. "#bundle" is refused because that word begins an
    // OSC bundle. Patterns may be longer than names, but 65 characters are too many.
    const struct
    {
        std::string pattern;
        bool ok;
    } cases[] = {
        {"FOH", true},       {"{FOH,Stage}", true}, {"Stage[1-3]", true},
        {"F*", true},        {"[!F]*", true},       {"", false},
        {"FOH/show", false}, {"FOH show", false},   {std::string(65, 'a'), false},
        {"#bundle", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::string why;
        EXPECT_EQ(CheckStationPattern(c.pattern, &why), c.ok) << why;
    }
}

// One path and what it should come to. The command is compared only when the outcome is Method;
// the other rows hold 0 there.
struct AddressCase
{
    const char* path;
    OscAddressMatch::Outcome outcome;
    char command;  // for Method
    const char* why;
};

TEST(StationAddress, PatternsAreMatchedAgainstTheStationsMethods)
{
    // The name gives the station a second set of addresses, such as /palisar/FOH/show, beside the
    // plain /palisar/show, and the true adds the query to both. With quietForOthers, a path meant
    // for another station is NotOurs and not Unknown.
    OscAddressing foh;
    foh.methods = StationMethods("FOH", true);
    foh.quietForOthers = true;
    // The question marks alone reach OscAddressLimit, so the path is over it once the rest is
    // added. The string has to outlive the table, which keeps a pointer into it.
    const std::string tooLong = "/palisar/" + std::string(OscAddressLimit, '?') + "/show";
    const AddressCase cases[] = {
        {"/palisar/show", OscAddressMatch::Method, 'S', "every station's own method"},
        {"/palisar/FOH/hide", OscAddressMatch::Method, 'H', "the station by name"},
        {"/palisar/FOH/query", OscAddressMatch::Method, OscQueryCommand, "a query by name"},
        {"/palisar/query", OscAddressMatch::Method, OscQueryCommand, "a query of every station"},
        {"/palisar/*/show", OscAddressMatch::Method, 'S', "any named station"},
        {"/palisar/{FOH,Stage}/toggle", OscAddressMatch::Method, 'T', "one of a list"},
        {"/palisar/F?H/flash", OscAddressMatch::Method, 'F', "one character"},
        {"/palisar/[A-F]OH/show", OscAddressMatch::Method, 'S', "a range"},
        {"/palisar/{show,FOH/show}", OscAddressMatch::Method, 'S',
         "a method and its station's twin are one request"},
        {"/palisar/sh*", OscAddressMatch::Method, 'S', "a pattern in the method's name"},
        {"/palisar/{FOH,Stage*}/flash", OscAddressMatch::Method, 'F', "a list with a '*'"},
        {"/palisar/{Stage*,F*}/flash", OscAddressMatch::Method, 'F', "and a '*' at its end"},
        {"//show", OscAddressMatch::Method, 'S', "any number of levels, then show"},
        {"/palisar/FOH/*", OscAddressMatch::Ambiguous, 0, "every method of the station"},
        {"/palisar/Stage/show", OscAddressMatch::NotOurs, 0, "another station, quietly"},
        {"/palisar/{Stage,Green}/show", OscAddressMatch::NotOurs, 0, "a list without us"},
        {"/palisar/[!F]OH/show", OscAddressMatch::NotOurs, 0, "a negated range without us"},
        {"/palisar/foh/show", OscAddressMatch::NotOurs, 0, "names are case-sensitive"},
        {"/palisar/{Stage*,Green}/show", OscAddressMatch::NotOurs, 0,
         "a list with a '*' without us"},
        {"/palisar/{FOH,Stage/show", OscAddressMatch::NotOurs, 0, "a list left open"},
        {"/palisar/*", OscAddressMatch::Ambiguous, 0, "every method at once"},
        {"/palisar/FOH/{show,hide}", OscAddressMatch::Ambiguous, 0, "two methods"},
        {"/palisar/blink", OscAddressMatch::Unknown, 0, "no such method"},
        {"/palisar/FOH/blink", OscAddressMatch::Unknown, 0, "no such method for a station"},
        {"/other/show", OscAddressMatch::Unknown, 0, "not ours at all"},
        {"/palisar/*a*b*c*d/show", OscAddressMatch::TooComplex, 0, "four '*'"},
        {tooLong.c_str(), OscAddressMatch::TooComplex, 0, "a pattern past the limit"},
    };
    for (const AddressCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.why) + ": " + c.path);
        const OscAddressMatch match = MatchOscAddress(c.path, foh);
        EXPECT_EQ(match.outcome, c.outcome);
        if (c.outcome == OscAddressMatch::Method)
        {
            EXPECT_EQ(match.command, c.command);
        }
    }
}

// The README's example of a pattern of names: FOH and every Stage station.
TEST(StationAddress, AListWithAStarReachesEachStationItNames)
{
    // The star may stand for no characters at all, so "Stage" itself is reached. The other entry
    // has no star and has to match the whole name, which leaves FOH2 out although it begins with
    // FOH.
    const struct
    {
        const char* station;
        OscAddressMatch::Outcome outcome;
    } cases[] = {
        {"FOH", OscAddressMatch::Method},    {"Stage", OscAddressMatch::Method},
        {"Stage2", OscAddressMatch::Method}, {"StageLeft", OscAddressMatch::Method},
        {"Green", OscAddressMatch::NotOurs}, {"FOH2", OscAddressMatch::NotOurs},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.station);
        // Each row is a separate station that reads the same path, as several machines would that
        // receive one multicast datagram.
        OscAddressing station;
        station.methods = StationMethods(c.station, true);
        station.quietForOthers = true;
        const OscAddressMatch match = MatchOscAddress("/palisar/{FOH,Stage*}/flash", station);
        EXPECT_EQ(match.outcome, c.outcome);
        if (c.outcome == OscAddressMatch::Method)
        {
            EXPECT_EQ(match.command, 'F');
        }
    }
}

TEST(StationAddress, WithoutTheVenueKeysOnlyThePlainMethodsAnswerAsBefore)
{
    // Left as constructed, it still knows the plain commands. Since quietForOthers is off, a path
    // with a station's name comes out as Unknown, where the tests above expect NotOurs.
    const OscAddressing plain;  // no station, no query, nothing quiet
    const AddressCase cases[] = {
        {"/palisar/show", OscAddressMatch::Method, 'S', "as ever"},
        {"/palisar/query", OscAddressMatch::Unknown, 0, "no query without the venue keys"},
        {"/palisar/FOH/show", OscAddressMatch::Unknown, 0, "told as unknown, as before"},
        {"/palisar/*/show", OscAddressMatch::Unknown, 0, "a pattern matching nothing"},
    };
    for (const AddressCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MatchOscAddress(c.path, plain).outcome, c.outcome);
    }
    // A station without a name answers to the plain methods and the query.
    OscAddressing unnamed;
    unnamed.methods = StationMethods("", true);
    // Five are show, hide, toggle, flash and query. A name would add a second set, so the count
    // proves that an empty name adds no addresses with an empty level.
    EXPECT_EQ(unnamed.methods.size(), 5u);
    EXPECT_EQ(MatchOscAddress("/palisar/*/show", unnamed).outcome, OscAddressMatch::Unknown);
}

TEST(StationAddress, StationsHostedHereAreAddressedByNameLikeThisOne)
{
    // The list is shared through the pointer and not copied into the addressing, so a later Set is
    // seen by each OscAddressing that holds it. The end of this test relies on that.
    auto hosted = std::make_shared<HostedStations>();
    hosted->Set({"FOH", "Stage"});
    OscAddressing booth;
    booth.methods = StationMethods("Booth", true);
    booth.quietForOthers = true;
    booth.hosted = hosted;
    // Without the venue keys this Palisar takes no query; its guests do.
    OscAddressing plain;
    plain.quietForOthers = true;
    plain.hosted = hosted;
    using Names = std::vector<std::string>;
    // The last three results say who is meant: self is this station, everyHosted is all its guests
    // at once, and named lists guests matched by name. The plain address sets everyHosted and
    // leaves named empty, even if a guest's own address matched too, so that no guest is served
    // twice.
    const struct
    {
        // A reference to booth or plain, both declared above the table and alive for as long as it
        // is used.
        const OscAddressing& addressing;
        const char* path;
        OscAddressMatch::Outcome outcome;
        char command;
        bool self;
        bool everyHosted;
        Names named;
        const char* why;
    } cases[] = {
        {booth, "/palisar/show", OscAddressMatch::Method, 'S', true, true, {}, "everyone"},
        {booth,
         "/palisar/FOH/show",
         OscAddressMatch::Method,
         'S',
         false,
         false,
         {"FOH"},
         "one hosted station"},
        {booth,
         "/palisar/{FOH,Stage}/hide",
         OscAddressMatch::Method,
         'H',
         false,
         false,
         {"FOH", "Stage"},
         "two of them"},
        {booth,
         "/palisar/*/show",
         OscAddressMatch::Method,
         'S',
         true,
         false,
         {"FOH", "Stage"},
         "every named station, this one too"},
        {booth,
         "/palisar/Booth/flash",
         OscAddressMatch::Method,
         'F',
         true,
         false,
         {},
         "this one by name"},
        {booth,
         "/palisar/{show,FOH/show}",
         OscAddressMatch::Method,
         'S',
         true,
         true,
         {},
         "everyone, FOH among them once"},
        {booth,
         "/palisar/query",
         OscAddressMatch::Method,
         OscQueryCommand,
         true,
         true,
         {},
         "a query of everyone"},
        {booth,
         "/palisar/Stage/query",
         OscAddressMatch::Method,
         OscQueryCommand,
         false,
         false,
         {"Stage"},
         "a query by name"},
        {booth,
         "/palisar/{FOH/show,Stage/hide}",
         OscAddressMatch::Ambiguous,
         0,
         false,
         false,
         {},
         "different things to two stations here"},
        {booth,
         "/palisar/{Booth/show,FOH/hide}",
         OscAddressMatch::Ambiguous,
         0,
         false,
         false,
         {},
         "different things to this one and a guest"},
        {booth,
         "/palisar/Nobody/show",
         OscAddressMatch::NotOurs,
         0,
         false,
         false,
         {},
         "a station not here"},
        {booth,
         "/palisar/fOH/show",
         OscAddressMatch::NotOurs,
         0,
         false,
         false,
         {},
         "names are case-sensitive"},
        {plain,
         "/palisar/query",
         OscAddressMatch::Method,
         OscQueryCommand,
         false,
         true,
         {},
         "the guests answer though this Palisar does not"},
        {plain,
         "/palisar/FOH/toggle",
         OscAddressMatch::Method,
         'T',
         false,
         false,
         {"FOH"},
         "a guest by name"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.why) + ": " + c.path);
        const OscAddressMatch match = MatchOscAddress(c.path, c.addressing);
        EXPECT_EQ(match.outcome, c.outcome);
        // Rows with another outcome hold only zeros and empty lists in the columns below, so there
        // is nothing to compare.
        if (c.outcome != OscAddressMatch::Method)
            continue;
        EXPECT_EQ(match.command, c.command);
        EXPECT_EQ(match.self, c.self);
        EXPECT_EQ(match.everyHosted, c.everyHosted);
        EXPECT_EQ(match.hosted, c.named);
    }
    // A station that went is no longer addressed.
    hosted->Set({"Stage"});
    EXPECT_EQ(MatchOscAddress("/palisar/FOH/show", booth).outcome, OscAddressMatch::NotOurs);
}

// A station's requests as the reader hands them over: the query with the
// sender's address, the station's own show, and nothing for a neighbour.
TEST(StationAddress, TheReaderHandsOverQueriesAndAlertsWithTheirSender)
{
    OscAddressing foh;
    foh.methods = StationMethods("FOH", true);
    foh.quietForOthers = true;
    std::vector<OscRequest> requests;
    std::vector<std::string> ignored;
    // The reader reports through these two callbacks: accepted requests go to the first, and what
    // it refuses goes to the second with a reason. Both capture local vectors by reference, so the
    // vectors are declared before the reader.
    OscPacketReader reader(
        [&](const OscRequest& r) { requests.push_back(r); },
        [&](const char* reason, const std::string&) { ignored.push_back(reason); }, foh);
    OscPeer from;
    // The peer keeps the address as raw bytes, filled in here through the IPv4 layout. The length
    // set below says how many of these bytes count, and the port has to be in network byte order
    // to read back as 40000.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&from.address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(40000);
    inet_pton(AF_INET, "10.24.0.9", &v4->sin_addr);
    from.length = sizeof *v4;

    // The same show goes out twice, once to this station and once to its neighbour. Only the first
    // may become a request, and the second may not show up in ignored either.
    for (const std::string& station : {std::string("FOH"), std::string("Stage")})
    {
        const std::vector<char> show = OscAlertDatagram('S', 4, 'G', "Go", station);
        reader.Read(show.data(), show.size(), from);
    }
    const std::vector<char> query = QueryMessage("{FOH,Stage}");
    reader.Read(query.data(), query.size(), from);
    // A hide carries arguments and a query may not have any, so changing only the path of a hide
    // gives a query that has to be refused. Padded to four bytes, both paths take 16: 13
    // characters and three zeros for hide, 14 and two for query. The copy therefore leaves the end
    // of the string and all that follows in place.
    std::vector<char> queryWithArgument = OscAlertDatagram('H', 1, 'R', "");
    std::memcpy(queryWithArgument.data(), "/palisar/query", 14);  // same length as "hide"'s path
    reader.Read(queryWithArgument.data(), queryWithArgument.size(), from);

    // Two of the four datagrams get through, the show for FOH and the query whose list includes
    // FOH. The count is asserted first because the checks below index into the vector.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].query);
    EXPECT_EQ(requests[0].alert.identity, 4u);
    EXPECT_EQ(requests[0].alert.command, "S");
    EXPECT_EQ(requests[0].alert.colour, "G");
    EXPECT_EQ(OscPeerText(requests[0].from, true), "10.24.0.9:40000");
    EXPECT_TRUE(requests[1].query);
    EXPECT_EQ(ignored, std::vector<std::string>{"wrong number of arguments"})
        << "a neighbour's show is passed over without a report";
}

// --- who may send ----------------------------------------------------------

sockaddr_storage V4(const char* address)
{
    // Zeroed first, so the port and the unused bytes are 0 and only family and address differ
    // between test sources.
    sockaddr_storage s{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    v4->sin_family = AF_INET;
    inet_pton(AF_INET, address, &v4->sin_addr);
    return s;
}

sockaddr_storage V6(const char* address)
{
    // Also used for IPv4-mapped text such as ::ffff:10.24.0.2. The family stays AF_INET6 then, and
    // it is up to the allow list to see the IPv4 address inside.
    sockaddr_storage s{};
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    v6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &v6->sin6_addr);
    return s;
}

// The source as the socket helper reports a sender.
OscPeer Peer(const sockaddr_storage& source, size_t length)
{
    OscPeer peer;
    // Only the given number of bytes is copied, so the length must not exceed either the source or
    // the peer's own storage.
    std::memcpy(peer.address.data(), &source, length);
    peer.length = length;
    return peer;
}

bool Allows(const AllowList& list, const sockaddr_storage& source)
{
    // Gives each source the size of its family's address. Anything that is not IPv4 is taken for
    // IPv6 here, so a source of a third family has to go to AllowList::Allows directly, as the
    // AF_UNIX check further down does.
    const size_t length = source.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    return list.Allows(Peer(source, length));
}

TEST(AllowList, ParsesNetworksAndLeavesOutWhatIsNoneSayingWhy)
{
    // The rows pin the prefix limits, 32 for IPv4 and 128 for IPv6, and the difference between an
    // empty entry, which is passed over silently, and a malformed one, which counts as a problem
    // and adds no network.
    const struct
    {
        const char* text;
        size_t networks;
        size_t problems;
    } cases[] = {
        {"10.0.0.0/24,127.0.0.1/32", 2, 0},
        {" 10.0.0.0/24 , 192.168.1.20 ", 2, 0},  // blanks; an address alone is itself
        {"fd00::/8,::1", 2, 0},
        {"10.0.0.0/0", 1, 0},
        {"10.0.0.0/33", 0, 1},  // past the family's length
        {"10.0.0.0/", 0, 1},    // a slash without a length
        {"10.0.0.0/2x", 0, 1},
        {"10.0.0/24", 0, 1},      // three parts are no address here
        {"stage-pc", 0, 1},       // names are not resolved
        {"10.0.0.0/24,,", 1, 0},  // empty entries are nothing
        {"::/129", 0, 1},
        {"10.0.0.0/-1", 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::vector<std::string> problems;
        const AllowList list = AllowList::Parse(c.text, &problems);
        EXPECT_EQ(list.Networks().size(), c.networks);
        EXPECT_EQ(problems.size(), c.problems);
    }
}

TEST(AllowList, MatchesSourcesByFamilyAndPrefix)
{
    std::vector<std::string> problems;
    const AllowList list = AllowList::Parse("10.24.0.0/28,192.168.1.20,10.99.0.7/16", &problems);
    ASSERT_TRUE(problems.empty());
    const struct
    {
        sockaddr_storage source;
        bool allowed;
        const char* why;
    } cases[] = {
        {V4("10.24.0.1"), true, "inside the /28"},
        {V4("10.24.0.15"), true, "its last address"},
        {V4("10.24.0.16"), false, "just past it"},
        {V4("10.24.0.100"), false, "the same /24, another /28"},
        {V4("192.168.1.20"), true, "a single address"},
        {V4("192.168.1.21"), false, "its neighbour"},
        {V4("10.99.200.1"), true, "host bits in the rule are ignored"},
        {V6("::ffff:10.24.0.2"), true, "an IPv4 source as an IPv6 socket reports it"},
        {V6("::1"), false, "an IPv6 source against IPv4 rules"},
        {V6("fe80::1"), false, "another IPv6 source"},
        {V6("::a18:1"), false, "IPv4-compatible bytes are no IPv4 address"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Allows(list, c.source), c.allowed);
    }

    const AllowList v6 = AllowList::Parse("fd00::/8", &problems);
    // A /8 compares the first byte alone, so fd12::5 falls inside fd00::/8. The IPv4 source on the
    // next line has no such byte to compare and is refused for its family.
    EXPECT_TRUE(Allows(v6, V6("fd12::5")));
    EXPECT_FALSE(Allows(v6, V4("10.24.0.1")));
    EXPECT_TRUE(Allows(AllowList::Loopback(), V4("127.5.0.1")));
    EXPECT_TRUE(Allows(AllowList::Loopback(), V6("::1")));
    EXPECT_FALSE(Allows(AllowList::Loopback(), V4("10.24.0.1")));
    EXPECT_TRUE(Allows(AllowList::Everyone(), V6("2001:db8::1")));
    sockaddr_storage unix{};
    unix.ss_family = AF_UNIX;
    // A family that is neither IPv4 nor IPv6 matches no network, so it has to be refused and not
    // read as if its bytes were an address.
    EXPECT_FALSE(AllowList::Loopback().Allows(Peer(unix, sizeof unix)));
}

TEST(AllowList, TellsTheLoopbackBindAddresses)
{
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.1.2.3"));
    EXPECT_TRUE(IsLoopbackAddress("::1"));
    EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackAddress("::"));
    EXPECT_FALSE(IsLoopbackAddress("10.0.0.1"));
    EXPECT_FALSE(IsLoopbackAddress("localhost"));
}

// --- what is on screen -------------------------------------------------------

Alert MakeAlert(unsigned identity, const char* command, const char* colour = "R",
                const char* text = "")
{
    // Text is given as UTF-8 and options stay at their defaults. A test that needs a fill sets it
    // on the returned alert.
    Alert alert;
    alert.identity = identity;
    alert.command = command;
    alert.colour = colour;
    alert.text = wxString::FromUTF8(text);
    return alert;
}

// Runs alerts through the real hub, whose record of the screen the
// tracker reports, as the venue does.
class Screen : public ::testing::Test, public AlertObserver
{
protected:
    // An output that does nothing, so that the hub runs without a window. Its splash timer never
    // fires either, which is why a test has to call Expire itself to end a timed alert.
    struct NoWindow : AlertOutput
    {
        void Show(const AlertLook&) override {}
        void Hide() override {}
        void StartSplashTimer(int) override {}
        void StopSplashTimer() override {}
    };

    // The hub tells the tracker nothing directly. Each change comes through this fixture as an
    // observer, so without this line Report would stay empty in every test.
    Screen() { hub.AddObserver(*this); }

    // Passes on the active ID from before and after the alert. When an alert is ignored the two
    // are equal, and that has to count as no change.
    void Applied(const Alert&, int before, int after, const AlertOrigin&) override
    {
        tracker.Changed(before, after);
    }
    void Expired(int before) override { tracker.Changed(before, NoActiveAlert); }
    void Settled() override {}
    void Acknowledged(const ShownAlert&) override {}

    void Apply(const Alert& alert, const OscPeer& from = OscPeer())
    {
        // Alerts from MIDI have no network sender; the default OscPeer, with nothing filled in,
        // plays that part.
        hub.Dispatch(alert, AlertOrigin{wxString(), ToPeerAddress(from)});
    }

    void Expire() { hub.Expire(); }

    // The order of these members matters, because they are constructed as declared: the hub is
    // given window and active, and the tracker is given the hub.
    NoWindow window;
    int active = NoActiveAlert;
    AlertHub hub{window, active};
    ScreenTracker tracker{hub};
};

TEST_F(Screen, AChangeIsReportedOnceAndAHiddenStateNamesTheAlertThatWent)
{
    EXPECT_FALSE(tracker.Report()) << "nothing shown at start is no change";
    Apply(MakeAlert(5, "S", "R", "Caf\xc3\xa9"));
    const auto shown = tracker.Report();
    // The state is dereferenced next, so the test has to stop here if nothing was reported.
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, (ScreenState{5, true, "red", "Caf\xc3\xa9"}));
    // Reading the change uses it up; a second Report with nothing in between has to be empty.
    EXPECT_FALSE(tracker.Report());

    Apply(MakeAlert(6, "S", "G"));  // ignored: 5 is shown
    EXPECT_FALSE(tracker.Report());
    EXPECT_EQ(tracker.ForMessage(6), (ScreenState{5, true, "red", "Caf\xc3\xa9"}))
        << "the answer to a message says what is on screen";

    Apply(MakeAlert(5, "H"));
    // Once hidden, the state still carries ID 5 so that a listener knows which alert went, with
    // "-" for the colour and no text. The two lines below show the other IDs an idle screen can
    // give: a query gets -1, and the answer to a message gets that message's own ID, here 9.
    EXPECT_EQ(tracker.Report(), (ScreenState{5, false, "-", ""}));
    EXPECT_EQ(tracker.ForQuery(), (ScreenState{-1, false, "-", ""}));
    EXPECT_EQ(tracker.ForMessage(9), (ScreenState{9, false, "-", ""}));

    // Shown and hidden again between two looks: nothing changed on screen.
    Apply(MakeAlert(5, "T", "B", "x"));
    Apply(MakeAlert(5, "T"));
    EXPECT_FALSE(tracker.Report());

    Apply(MakeAlert(7, "F", "O", "Timed"));
    EXPECT_EQ(tracker.Report(), (ScreenState{7, true, "orange", "Timed"}));
    Expire();
    EXPECT_EQ(tracker.Report(), (ScreenState{7, false, "-", ""}));
    // Nothing is on screen by now, so a timer that ends late must not be reported as another
    // change.
    Expire();
    EXPECT_FALSE(tracker.Report());

    // A fill of its own is what the screen shows, whatever the letter.
    Alert filled = MakeAlert(8, "S", "E", "House");
    filled.options.fill = RgbColour{0xFF, 0x88, 0x00};
    Apply(filled);
    EXPECT_EQ(tracker.Report(), (ScreenState{8, true, "#FF8800", "House"}));
}

TEST_F(Screen, TheAlertOnScreenKeepsTheSenderThatShowedItAndLatin1TextBecomesUtf8)
{
    // Alert 3 is shown twice, first from this address and then without any. The answer to an
    // acknowledgement needs the first, so the repeat must not overwrite the origin kept with the
    // alert.
    const OscPeer sender = Peer(V4("10.24.0.9"), sizeof(sockaddr_in));
    Apply(MakeAlert(3, "S", "W", ""), sender);
    Apply(MakeAlert(3, "S", "W", ""), OscPeer());  // a repeat from MIDI changes nothing
    ASSERT_TRUE(hub.Shown());
    EXPECT_TRUE(hub.Shown()->origin.sender.Known());
    // The sender goes through ToPeerAddress on its way in and ToOscPeer on its way out; an equal
    // length shows that its size survives both.
    EXPECT_EQ(ToOscPeer(hub.Shown()->origin.sender).length, sender.length);
    EXPECT_EQ(hub.Shown()->alert.colour, "W");
    Apply(MakeAlert(3, "H"));
    EXPECT_FALSE(hub.Shown());

    // An alert with a fill of its own reports that fill, not its letter.
    Alert own = MakeAlert(6, "S", "E", "Hex");
    own.options.fill = RgbColour{0xFF, 0x88, 0x00};
    Apply(own);
    EXPECT_EQ(tracker.Now(), (ScreenState{6, true, "#FF8800", "Hex"}));
    // Has to be hidden before the next alert, because a show is ignored while another alert is on
    // screen.
    Apply(MakeAlert(6, "H"));

    Alert latin1 = MakeAlert(4, "S", "K");
    latin1.text = wxString(wxUniChar(0xE9)) + wxString(600, 'x');  // longer than any alert
    Apply(latin1);
    const std::string text = tracker.Now().text;
    EXPECT_EQ(text.substr(0, 2), "\xc3\xa9");
    // An alert holds at most 492 characters, and a Latin-1 character takes at most two bytes in
    // UTF-8, so 984 bytes is the upper bound. The text of 601 characters therefore has to come out
    // cut.
    EXPECT_LE(text.size(), 2u * 492u);
}

// --- answers: whose budget, and how large ----------------------------------

TEST(AnswerBudget, EachSenderHasItsOwnSecondAndAllTogetherALargerOne)
{
    using Clock = AnswerBudget::Clock;
    AnswerBudget budget;
    // The time is passed in to Take, so the test needs no waiting: one fixed instant stands for a
    // whole burst, and adding a second to it starts the next one.
    const Clock::time_point start{};
    // A flood from one sender uses up its own answers only.
    int flooder = 0;
    // All 5000 requests fall in the same instant, so the number granted has to be exactly the
    // limit for one sender.
    for (int i = 0; i < 5000; ++i)
        flooder += budget.Take("10.0.0.66", start) ? 1 : 0;
    EXPECT_EQ(flooder, AnswerBudget::PerSenderPerSecond);
    EXPECT_TRUE(budget.Take("10.0.0.5", start)) << "the controller is still answered";
    // Its next second brings it a budget again.
    EXPECT_TRUE(budget.Take("10.0.0.66", start + std::chrono::seconds(1)));

    // Thousands of forged senders: everyone together stays within the
    // larger budget, and the senders kept stay bounded.
    AnswerBudget forged;
    int answered = 0;
    for (int i = 0; i < 20000; ++i)
        answered +=
            forged.Take("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), start)
                ? 1
                : 0;
    EXPECT_EQ(answered, AnswerBudget::AllPerSecond);
    // The memory used must not grow with the number of addresses seen, so the count of senders is
    // held to its limit even after 20000 of them.
    EXPECT_LE(forged.Senders(), AnswerBudget::SendersKept);
}

TEST(AnswerBudget, AnAnswerIsAFewTimesWhatWasSentAtMost)
{
    // The longest text there is, in two-byte characters.
    std::string text;
    // Adds two bytes at a time up to 984, which is 492 characters. Every character having the same
    // even size makes a cut through the middle of one easy to spot below.
    while (text.size() < 2 * 492)
        text += "\xc3\xa9";
    const ScreenState state{5, true, "#FF8800", text};
    // The same state is answered to requests of three sizes. Small requests may only draw small
    // answers, so the 20-byte query gets its text cut, while 1456 and 1024 bytes leave room for
    // all of it.
    const struct
    {
        const char* what;
        std::size_t received;
        bool wholeText;
    } cases[] = {
        {"a query of 20 bytes", 20, false},
        {"a bundle of 60 queries", 1456, true},
        {"a show that carried the text", 2 * 492 + 40, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<char> answer = AnswerMessage("Stage_Left", state, c.received);
        EXPECT_LE(answer.size(), AnswerLimit(c.received));
        // Computes the bound a second time from its parts: a fixed floor for tiny requests, and
        // otherwise a multiple of the bytes received.
        EXPECT_LE(answer.size(), std::max(AnswerFloor, AnswerMultiple * c.received));
        const auto read = ReadVenueReply(answer.data(), answer.size());
        ASSERT_TRUE(read) << "still an answer palisar-send reads";
        EXPECT_EQ(read->state.text == text, c.wholeText);
        // Compares what was read with the beginning of the full text, so text may be lost only
        // from its end. Together with the even length checked below, this shows that no two-byte
        // character was split.
        EXPECT_EQ(text.compare(0, read->state.text.size(), read->state.text), 0)
            << "cut between characters, from the end";
        EXPECT_EQ(read->state.text.size() % 2, 0u);
        EXPECT_EQ(read->state.colour, "#FF8800");
    }
}

// --- the messages, byte for byte through the OSC library -------------------

using Bytes = std::vector<char>;

// Appends an OSC string: the characters, at least one zero, and more zeros up to a multiple of
// four. "FOH" takes 4 bytes, "Stand by" has 8 characters and takes 12, and an empty string is four
// zeros. The padding goes by the size of the whole buffer, so the buffer has to be aligned on
// entry, which each append here preserves.
void PutString(Bytes& out, const std::string& s)
{
    out.insert(out.end(), s.begin(), s.end());
    do
        out.push_back(0);
    while (out.size() % 4 != 0);
}

void PutInt(Bytes& out, int32_t v)
{
    // Shifted as unsigned so that negative numbers are well defined; the highest byte goes first.
    // -1, the ID of an empty screen, becomes four bytes of 0xFF.
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(u >> shift));
}

TEST(VenueMessages, StateAckHelloAndQueryAreTheseBytes)
{
    // Built by hand and not with the library under test, so that a change in the order of fields
    // or the type tags shows. The tags ",sisss" stand for station, ID, shown or hidden, colour and
    // text.
    Bytes state;
    PutString(state, "/palisar/state");
    PutString(state, ",sisss");
    PutString(state, "FOH");
    PutInt(state, 5);
    PutString(state, "shown");
    PutString(state, "red");
    PutString(state, "Stand by");
    EXPECT_EQ(StateMessage("FOH", {5, true, "red", "Stand by"}), state);

    // A default ScreenState has to be the same as a screen with nothing on it: ID -1, "hidden",
    // "-" and no text. An unnamed station still sends its name, as an empty string, so the fields
    // keep their places.
    Bytes hidden;
    PutString(hidden, "/palisar/state");
    PutString(hidden, ",sisss");
    PutString(hidden, "");
    PutInt(hidden, -1);
    PutString(hidden, "hidden");
    PutString(hidden, "-");
    PutString(hidden, "");
    EXPECT_EQ(StateMessage("", ScreenState()), hidden);

    Bytes ack;
    PutString(ack, "/palisar/ack");
    PutString(ack, ",si");
    PutString(ack, "Stage_L");
    PutInt(ack, 127);
    EXPECT_EQ(AckMessage("Stage_L", 127), ack);

    Bytes hello;
    PutString(hello, "/palisar/hello");
    PutString(hello, ",ss");
    PutString(hello, "FOH");
    PutString(hello, "1.1.0");
    EXPECT_EQ(HelloMessage("FOH", "1.1.0"), hello);

    Bytes query;
    PutString(query, "/palisar/{FOH,Stage}/query");
    // A message without arguments still carries its type tag string, a lone comma padded to four
    // bytes.
    PutString(query, ",");
    EXPECT_EQ(QueryMessage("{FOH,Stage}"), query);
}

TEST(VenueMessages, PalisarSendReadsBackExactlyTheThreeAnswersWithinTheirLimits)
{
    // Goes out through the writer and back through the reader, with an accented letter to show
    // that UTF-8 text passes unchanged.
    const auto state = StateMessage("FOH", {5, true, "red", "Caf\xc3\xa9"});
    const auto read = ReadVenueReply(state.data(), state.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, VenueReply::State);
    EXPECT_EQ(read->station, "FOH");
    EXPECT_EQ(read->identity, 5);
    EXPECT_EQ(read->state, (ScreenState{5, true, "red", "Caf\xc3\xa9"}));

    const auto ack = AckMessage("FOH", 9);
    const auto readAck = ReadVenueReply(ack.data(), ack.size());
    ASSERT_TRUE(readAck);
    EXPECT_EQ(readAck->kind, VenueReply::Ack);
    EXPECT_EQ(readAck->identity, 9);

    // The right address, but the ID comes as the string "9" where an integer is due.
    Bytes wrongTypes;
    PutString(wrongTypes, "/palisar/ack");
    PutString(wrongTypes, ",ss");
    PutString(wrongTypes, "FOH");
    PutString(wrongTypes, "9");
    // Well formed as OSC, but the third field may only be "shown" or "hidden".
    Bytes badShown;
    PutString(badShown, "/palisar/state");
    PutString(badShown, ",sisss");
    PutString(badShown, "FOH");
    PutInt(badShown, 1);
    PutString(badShown, "maybe");
    PutString(badShown, "");
    PutString(badShown, "");
    Bytes truncated = StateMessage("FOH", {5, true, "red", "x"});
    // The last four bytes are the whole final string, "x" and its three zeros, so the type tags
    // promise a text that is not there.
    truncated.resize(truncated.size() - 4);
    const Bytes longName =
        StateMessage(std::string(VenueReplyStationLimit + 1, 'n'), {1, true, "red", ""});
    const Bytes longText = StateMessage("FOH", {1, true, "red", std::string(3000, 't')});
    // Wraps an ack that is accepted by itself: the word and its zero, eight bytes of time tag
    // written as two integers, the size, then the message. It is refused because the reader takes
    // single messages only.
    Bytes bundle;
    PutString(bundle, "#bundle");
    PutInt(bundle, 0);
    PutInt(bundle, 1);
    PutInt(bundle, static_cast<int32_t>(ack.size()));
    bundle.insert(bundle.end(), ack.begin(), ack.end());
    const Bytes show = OscAlertDatagram('S', 1, 'R', "x");
    // The alert is a valid OSC message too, but a request and not one of the answers. The last two
    // are too short for any message, and the empty vector may even hand over a null pointer with
    // its size of 0.
    for (const Bytes& bad : {wrongTypes, badShown, truncated, longName, longText, bundle, show,
                             Bytes{'/', 'p'}, Bytes()})
        EXPECT_FALSE(ReadVenueReply(bad.data(), bad.size()));
}

TEST(AckSysEx, IsTheAlertShapeWithCommandAAndTheStationsName)
{
    using U = std::vector<unsigned char>;
    // The ID follows the fixed opening bytes, then 0x41, the letter A, where an alert has its
    // command letter, then the colour and the name as plain characters up to the closing 0xF7. An
    // empty name adds no bytes.
    EXPECT_EQ(AckSysEx(5, "R", "FOH"),
              (U{0xF0, 0x7D, 0x50, 0x4C, 5, 0x41, 'R', 'F', 'O', 'H', 0xF7}));
    EXPECT_EQ(AckSysEx(0, "G", ""), (U{0xF0, 0x7D, 0x50, 0x4C, 0, 0x41, 'G', 0xF7}));
    EXPECT_EQ(AckSysEx(127, "#102030", "A"), (U{0xF0, 0x7D, 0x50, 0x4C, 127, 0x41, 'E', 'A', 0xF7}))
        << "a colour that is no letter goes as grey's";
    // A data byte inside a SysEx message has only seven bits, so 127 is the largest ID. An empty
    // result tells the caller that there is nothing to send.
    EXPECT_TRUE(AckSysEx(128, "R", "FOH").empty()) << "an ID no data byte holds";
}

// --- palisar-send --osc ------------------------------------------------------

TEST(OscSendOptions, ReadsTheOptionsInAnyOrderAndRefusesWhatDoesNotGoTogether)
{
    // words counts what is left over for the alert's own reader. In the row with --blink and
    // --display, --expect and its value are taken out, and the two other options with their values
    // stay beside "show 1 R", which makes seven. Once the command has been seen nothing is taken
    // as an option any more.
    const struct
    {
        std::vector<std::string> args;
        bool ok;
        size_t words;
        const char* why;
    } cases[] = {
        {{"--osc", "239.1.2.3:9000", "show", "1", "R"}, true, 3, "plain"},
        {{"--expect", "3", "--osc", "h:1", "--ttl", "4", "--station", "{A,B}", "--timeout", "0.5",
          "--wait-ack", "1", "show", "1", "R", "--not-an-option"},
         true,
         4,
         "every option, in any order; what follows the command is words"},
        {{"--osc", "h:1", "--query"}, true, 0, "a query"},
        {{"--osc", "h:1", "--query", "show", "1", "R"}, false, 0, "a query sends no alert"},
        {{"--osc", "h:1", "--query", "--expect", "2"}, false, 0, "nor expects answers to one"},
        {{"--ttl", "2", "show", "1", "R"}, false, 0, "no --osc"},
        {{"--osc"}, false, 0, "no value"},
        {{"--osc", "h:1", "--ttl", "256"}, false, 0, "ttl past 255"},
        {{"--osc", "h:1", "--ttl", "0", "hide", "1"}, true, 2, "ttl 0 stays on this host"},
        {{"--osc", "h:1", "--expect", "0", "show", "1", "R"}, false, 0, "expect none"},
        {{"--osc", "h:1", "--expect", "x", "show", "1", "R"}, false, 0, "expect a word"},
        {{"--osc", "h:1", "--wait-ack", "1001", "show", "1", "R"}, false, 0, "too many"},
        {{"--osc", "h:1", "--timeout", "0", "show", "1", "R"}, false, 0, "no time at all"},
        {{"--osc", "h:1", "--timeout", "-1", "show", "1", "R"}, false, 0, "negative time"},
        {{"--osc", "h:1", "--timeout", "1e3", "show", "1", "R"}, false, 0, "digits only"},
        {{"--osc", "h:1", "--timeout", "nan", "show", "1", "R"}, false, 0, "not a number"},
        {{"--osc", "h:1", "--station", "FOH/x", "show", "1", "R"}, false, 0, "a level"},
        {{"--osc", "h:1", "--blink", "2", "--expect", "1", "--display", "all", "show", "1", "R"},
         true,
         7,
         "the alert's own options go with its words"},
        {{"--osc", "h:1", "--bogus", "show"}, true, 2, "the words' reader refuses what is unknown"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::vector<std::string> words;
        std::string error;
        const auto options = ReadOscOptions(c.args, &words, &error);
        // An assertion, because the checks after it only make sense if the outcome is the expected
        // one. A refusal has to come with a message.
        ASSERT_EQ(options.has_value(), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(words.size(), c.words);
        else
            EXPECT_FALSE(error.empty());
    }
    std::vector<std::string> words;
    std::string error;
    // Uses the second row of the table, the one with every option, to check the values as well as
    // the counts. It is picked by position, so a row added above it would break this part.
    const auto all = ReadOscOptions(cases[1].args, &words, &error);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->target, "h:1");
    EXPECT_EQ(all->ttl, 4);
    EXPECT_EQ(all->station, "{A,B}");
    EXPECT_EQ(all->expect, 3);
    EXPECT_EQ(all->waitAck, 1);
    EXPECT_DOUBLE_EQ(all->timeout.value_or(0), 0.5);
}

TEST(OscSendOptions, WhatAStationSaysIsPrintedWithoutTerminalControls)
{
    // Each character that may not reach a terminal becomes one '?', and each byte that is no valid
    // UTF-8 becomes one too. So the two bytes c2 9b give a single mark, and the three of a
    // surrogate give three. Some literals are split in two because a hex escape would otherwise
    // take the digits after it as its own.
    const struct
    {
        std::string text;
        std::string printed;
    } cases[] = {
        {"Stand by", "Stand by"},
        {"Caf\xc3\xa9 \xe2\x98\xba", "Caf\xc3\xa9 \xe2\x98\xba"},  // UTF-8 stays
        {"a\tb\nc", "a?b?c"},                                      // our own separators
        {"\x1b[2Jwiped", "?[2Jwiped"},                             // an escape sequence
        {"\xc2\x9b"
         "31m",
         "?31m"},  // C1's CSI in UTF-8
        {"\x9b"
         "31m",
         "?31m"},                 // and as a lone byte
        {"\xc3", "?"},            // a cut character
        {"\xed\xa0\x80", "???"},  // a surrogate
        {"\x7f", "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.text), c.printed) << c.text;
    // Fields are separated by tabs, so a tab inside the text has to be replaced, or a script that
    // splits the line would find one field too many.
    EXPECT_EQ(StateLine("FOH", {5, true, "red", "x\ty"}), "FOH\tshown\t5\tred\tx?y");
}

// Without --expect the answers a run read say which stations the alert
// reached, so a --station pattern that reached fewer than meant shows.
TEST(OscSendOptions, TheAnsweredLineNamesEachStationAndAnotherAlertItShows)
{
    // Three answers to a message about alert 7: it is on screen, it is hidden, or another alert
    // holds the screen. Only the last needs a remark in the line.
    const ScreenState shows7{7, true, "red", "Go"};
    const ScreenState hidden{7, false, "", ""};
    const ScreenState shows5{5, true, "green", "Cue"};
    // The remark "(showing alert 5)" depends on the state being shown with an ID other than the
    // one asked about. A hidden state gets none, since that is the normal result of a hide. The
    // stations keep the order of their answers, and the count decides between "station" and
    // "stations".
    const struct
    {
        std::vector<StationAnswer> answers;
        std::string line;
    } cases[] = {
        {{{"FOH", shows7}}, "1 station answered ID 7: FOH"},
        {{{"FOH", shows7}, {"10.0.0.9:9000", hidden}},
         "2 stations answered ID 7: FOH, 10.0.0.9:9000"},  // a hide's answer, a station unnamed
        {{{"FOH", shows7}, {"Stage", shows5}},
         "2 stations answered ID 7: FOH, Stage (showing alert 5)"},  // the show was ignored there
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsweredLine(c.answers, 7), c.line);
}

}  // namespace
