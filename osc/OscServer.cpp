// The OSC road in and out: packets read through the codec into requests,
// the server's thread, and the datagrams palisar-send sends.
#include "osc/OscServer.h"

#include "osc/AlertQueue.h"
#include "osc/OscCodec.h"
#include "osc/OscMapping.h"
#include "osc/OscPattern.h"
#include "voice/ReportLimiter.h"
#include "voice/Voice.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

// Parser callbacks carry only a message, so what else a request needs (sender, number, size) is
// kept here, set by Read before it parses. Messages from one packet therefore share these values.
struct OscPacketReader::Impl
{
    OscRequestHandler onRequest;
    OscIgnoredHandler onIgnored;
    OscAddressing addressing;
    OscPacketParser parser;
    // The sender of the datagram being read, its number and size.
    OscPeer from;
    // Goes up by one for each packet that is not empty, including one that turns out not to be
    // OSC, so the first request can carry number 1 at the lowest.
    std::uint64_t datagram = 0;
    std::size_t datagramBytes = 0;

    void Take(const OscMessage& message);

    // The handler for ignored messages may be left empty. onRequest is called without such a test,
    // so it has to hold something callable.
    void Ignored(const char* reason, const std::string& why) const
    {
        if (onIgnored)
            onIgnored(reason, why);
    }
};

namespace
{

// An address is a pattern when it holds one of the characters OSC gives a
// meaning, or the "//" that stands for any number of levels.
bool IsPattern(const std::string& path)
{
    // The characters '-', '!' and ',' are not looked for: they mean something only inside brackets
    // or braces, which are found anyway. A lone ']' or '}' also makes the path a pattern, in which
    // it stands for itself.
    return path.find_first_of("*?[]{}") != std::string::npos ||
           path.find("//") != std::string::npos;
}

// /palisar/NAME/show and the like: an address meant for some station.
bool IsStationShaped(const std::string& path)
{
    // For "/palisar/FOH/show" the root is 9 characters, the next '/' is at 12 and the rest is
    // "show", so it qualifies. "/palisar/show" has no further '/', "/palisar//show" has an empty
    // name, and "/palisar/FOH/x/show" leaves "x/show", which is no known method.
    static const char kRoot[] = "/palisar/";
    const size_t root = sizeof kRoot - 1;
    if (path.compare(0, root, kRoot) != 0)
        return false;
    const size_t slash = path.find('/', root);
    if (slash == std::string::npos || slash == root)
        return false;
    const std::string method = path.substr(slash + 1);
    for (const char* known : {"show", "hide", "toggle", "flash", "query"})
        if (method == known)
            return true;
    return false;
}

}  // namespace

// The query is not among these; MatchOscAddress adds it itself for hosted stations.
std::vector<OscMethod> DefaultOscMethods()
{
    std::vector<OscMethod> methods;
    for (char command : {'S', 'H', 'T', 'F'})
        methods.push_back({OscPathFor(command), command});
    return methods;
}

// Tries the program's own methods first, then those of the hosted stations, and gathers everyone
// the address reaches under a single command. On Ambiguous it returns at once with the other
// fields partly filled, so look at the outcome before using them.
OscAddressMatch MatchOscAddress(const std::string& path, const OscAddressing& addressing)
{
    OscAddressMatch match;
    const bool pattern = IsPattern(path);
    if (pattern)
    {
        // Only patterns are held to the limits. A plain path is just compared for equality, so its
        // length costs nothing here and it goes on to be matched or refused by name.
        size_t stars = 0;
        for (char c : path)
            stars += c == '*';
        if (path.size() > OscAddressLimit || stars > size_t(OscWildcardLimit))
        {
            match.outcome = OscAddressMatch::TooComplex;
            return match;
        }
    }
    // Read once, matched against each method.
    const OscPattern compiled(pattern ? path : std::string());
    // A pattern that could not be read matches no method, so it ends as NotOurs or Unknown below
    // rather than as an error of its own.
    auto matches = [&](const std::string& method) {
        return pattern ? compiled.Matches(method) : method == path;
    };
    // One command for everyone it reaches, or it is ambiguous.
    auto take = [&](char command) {
        if (match.outcome == OscAddressMatch::Method && match.command != command)
        {
            match.outcome = OscAddressMatch::Ambiguous;
            return false;
        }
        match.outcome = OscAddressMatch::Method;
        match.command = command;
        return true;
    };
    for (const OscMethod& method : addressing.methods)
    {
        if (!matches(method.path))
            continue;
        if (!take(method.command))
            return match;
        match.self = true;
    }
    if (addressing.hosted)
    {
        // The plain methods reach every hosted station, the query too: a
        // hosted station always answers under its name.
        std::vector<OscMethod> plain = DefaultOscMethods();
        plain.push_back({"/palisar/query", OscQueryCommand});
        for (const OscMethod& method : plain)
        {
            if (!matches(method.path))
                continue;
            if (!take(method.command))
                return match;
            match.everyHosted = true;
        }
        static const char kRoot[] = "/palisar/";
        for (const std::string& name : addressing.hosted->Names())
        {
            bool named = false;
            for (const OscMethod& method : plain)
            {
                // sizeof kRoot counts the closing null, so 10 - 2 = 8 keeps the second '/' of the
                // method: "/palisar/show" gives "/show", and with the name FOH the whole is
                // "/palisar/FOH/show".
                if (!matches(kRoot + name + method.path.substr(sizeof kRoot - 2)))
                    continue;
                if (!take(method.command))
                    return match;
                named = true;
            }
            // Names are listed only when the plain address did not already reach every hosted
            // station. "//show" matches both "/palisar/show" and "/palisar/FOH/show" and sets just
            // everyHosted; the names are still tried, since one of them could make the address
            // ambiguous.
            if (named && !match.everyHosted)
                match.hosted.push_back(name);
        }
    }
    if (match.outcome == OscAddressMatch::Method)
        return match;
    // The difference matters to Take: NotOurs goes to the debug log only, while Unknown goes on to
    // the mapping and can be reported as a refusal.
    match.outcome = addressing.quietForOthers && (pattern || IsStationShaped(path))
                        ? OscAddressMatch::NotOurs
                        : OscAddressMatch::Unknown;
    return match;
}

// The assertion makes sure the target has room for a whole OscPeer address, and the clamp keeps a
// length larger than the source array from reading past its end.
PeerAddress ToPeerAddress(const OscPeer& peer)
{
    static_assert(sizeof(OscPeer::address) <= sizeof(PeerAddress::bytes));
    PeerAddress address;
    address.length = std::min(peer.length, sizeof(peer.address));
    std::memcpy(address.bytes.data(), peer.address.data(), address.length);
    return address;
}

// The target may be the smaller of the two here, so the clamp is against its own size and a longer
// address is cut to fit.
OscPeer ToOscPeer(const PeerAddress& address)
{
    OscPeer peer;
    peer.length = std::min(address.length, sizeof(peer.address));
    std::memcpy(peer.address.data(), address.bytes.data(), peer.length);
    return peer;
}

// Ends in at most one handler call for each message: a request, or an ignored report with its
// reason. A message for another station causes neither.
void OscPacketReader::Impl::Take(const OscMessage& message)
{
    const std::string& path = message.path;
    const OscAddressMatch match = MatchOscAddress(path, addressing);
    switch (match.outcome)
    {
        case OscAddressMatch::NotOurs:
            wxLogDebug("OSC message for another station: %s", OneLogLine(path));
            return;
        case OscAddressMatch::Ambiguous:
        {
            const std::string why = "address " + path + " matches more than one method";
            wxLogDebug("OSC message ignored: %s", why);
            Ignored("ambiguous address", why);
            return;
        }
        case OscAddressMatch::TooComplex:
        {
            const std::string why = "address " + path + " is longer than " +
                                    std::to_string(OscAddressLimit) + " bytes or has more than " +
                                    std::to_string(OscWildcardLimit) + " '*'";
            wxLogDebug("OSC message ignored: %s", why);
            Ignored("address too complex", why);
            return;
        }
        case OscAddressMatch::Unknown:
        case OscAddressMatch::Method: break;
    }

    OscRequest request;
    request.from = from;
    request.datagram = datagram;
    request.datagramBytes = datagramBytes;
    // An address that matched no method also counts as meant for this program, in case
    // MapOscMessage takes the path as it stands.
    request.self = match.outcome != OscAddressMatch::Method || match.self;
    request.everyHosted = match.everyHosted;
    request.hosted = match.hosted;
    // Queries are settled before the mapping, which knows only the alert commands. The request
    // then goes out with `query` set and no alert filled in, so handlers must test `query` first.
    if (match.outcome == OscAddressMatch::Method && match.command == OscQueryCommand)
    {
        if (!message.arguments.empty())
        {
            const std::string why = path + " takes no arguments";
            wxLogDebug("OSC message ignored: %s", why);
            Ignored(OscRefusalText(OscRefusal::ArgumentCount), why);
            return;
        }
        request.query = true;
        onRequest(request);
        return;
    }

    // A pattern or a station's own address means the method it matched,
    // read as the plain one; an unknown address is refused by the mapping
    // under its own name.
    const std::string mapped =
        match.outcome == OscAddressMatch::Method ? OscPathFor(match.command) : path;
    std::string why;
    OscRefusal refusal = OscRefusal::UnknownPath;
    if (const auto alert = MapOscMessage(mapped, message.arguments, &why, &refusal))
    {
        request.alert = *alert;
        onRequest(request);
    }
    else
    {
        wxLogDebug("OSC message ignored: %s", why);
        Ignored(OscRefusalText(refusal), why);
    }
}

// For callers that want alerts alone: the wrapper drops queries, which have no alert to pass on,
// along with the sender and the stations addressed.
OscPacketReader::OscPacketReader(OscAlertHandler onAlert, OscIgnoredHandler onIgnored)
    : OscPacketReader(
          [onAlert = std::move(onAlert)](const OscRequest& request) {
              if (!request.query)
                  onAlert(request.alert);
          },
          std::move(onIgnored), OscAddressing())
{}

OscPacketReader::OscPacketReader(OscRequestHandler onRequest, OscIgnoredHandler onIgnored,
                                 OscAddressing addressing)
    : m_impl(new Impl)
{
    m_impl->onRequest = std::move(onRequest);
    m_impl->onIgnored = std::move(onIgnored);
    m_impl->addressing = std::move(addressing);
}

// Impl is complete only in this file, so the destructor that deletes it has to be defined here.
OscPacketReader::~OscPacketReader() = default;

void OscPacketReader::Read(const void* data, size_t size, const OscPeer& from)
{
    // An empty datagram is passed over without a number or a report.
    if (size == 0)
        return;
    m_impl->from = from;
    ++m_impl->datagram;
    m_impl->datagramBytes = size;
    Impl* impl = m_impl.get();
    if (!impl->parser.Parse(data, size, [impl](const OscMessage& message) { impl->Take(message); }))
    {
        wxLogDebug("OSC packet ignored: %zu bytes that are not OSC", size);
        impl->Ignored("not OSC", std::to_string(size) + " bytes");
    }
}

namespace
{

// These strings serve both as the reasons under which ReportLimiter counts and as the marks by
// which Tell picks its wording. A reason for ignored messages must therefore not be "dropped" or
// begin with "refused ".
const char kDropped[] = "dropped";
const char kRefused[] = "refused ";
// Senders refused are counted each on their own, up to this many at a
// time; beyond, the rest together (a flood with forged addresses must not
// grow the program).
constexpr size_t kReasonsKept = 256;
// Begins with kRefused on purpose: Tell cuts off those 8 characters and prints "from other
// addresses" as it would print a single sender.
const char kRefusedOthers[] = "refused other addresses";

// One line on standard error for a report of ignored, refused or dropped
// messages.
void Tell(const ReportLimiter::Report& report)
{
    std::string line;
    if (report.reason == kDropped)
        line = std::to_string(report.count) + " OSC request" + (report.count == 1 ? "" : "s") +
               " dropped: more than " + std::to_string(OscServer::OscQueueCapacity) +
               " were waiting for the window; the newest are kept";
    else if (report.reason.compare(0, sizeof kRefused - 1, kRefused) == 0)
    {
        const std::string who = "from " + report.reason.substr(sizeof kRefused - 1);
        line = report.count == 1 ? "OSC " + who + " refused: " + report.detail
                                 : std::to_string(report.count) + " OSC datagrams " + who +
                                       " refused in the last minute (" + report.detail + ")";
    }
    else if (report.count == 1)
        line = "OSC message ignored (" + report.reason + "): " + OneLogLine(report.detail);
    else
        line = std::to_string(report.count) + " OSC messages ignored in the last minute (" +
               report.reason + "), the last: " + OneLogLine(report.detail);
    Say(line);
}

}  // namespace

// Once started, Run and the methods it leads to work on the server's thread, while TakeRequests
// comes in from the owner's side and touches only the queue.
struct OscServer::Impl
{
    std::unique_ptr<DatagramWaiter> waiter;
    std::unique_ptr<OscPacketReader> reader;
    // When empty, every sender is admitted.
    std::function<bool(const OscPeer&)> admit;
    std::string refusedBecause;
    std::thread thread;
    BoundedQueue<OscRequest> queue{OscQueueCapacity};
    std::function<void()> onPending;
    // Used on the server's thread only.
    ReportLimiter reports;

    // Push decides whether the owner has to be told. onPending runs on the server's thread, so it
    // should only pass word on to the thread that calls TakeRequests.
    void Queue(const OscRequest& request)
    {
        if (queue.Push(request))
            onPending();
    }

    void Ignored(const char* reason, const std::string& why)
    {
        // Note hands back a report when one is to be told now; what it holds back is told later
        // through Due in Run.
        if (const auto report = reports.Note(reason, why, ReportLimiter::Clock::now()))
            Tell(*report);
    }

    void Refused(const OscPeer& from)
    {
        const auto now = ReportLimiter::Clock::now();
        std::string reason = kRefused + OscPeerText(from, false);
        // Quiet reasons are forgotten first, to make room. If the table is still full, the refusal
        // goes under the shared reason, even for a sender that has an entry of its own. Reasons
        // for ignored messages take up room in the same table.
        if (reports.Size() >= kReasonsKept)
            reports.ForgetQuiet(now);
        if (reports.Size() >= kReasonsKept)
            reason = kRefusedOthers;
        if (const auto report = reports.Note(reason, refusedBecause, now))
            Tell(*report);
    }

    // Until the next counted report is due; negative (for ever) when none is.
    std::chrono::milliseconds WaitLimit() const
    {
        const auto due = reports.NextDue();
        if (!due)
            return std::chrono::milliseconds(-1);
        // Rounded up so that the wait does not end just short of the due time: 0.4 ms left becomes
        // 1 ms, where cutting it to 0 would make Run spin until the report is due.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*due - ReportLimiter::Clock::now());
        // A report already overdue gives a negative time, which would be taken as a wait for ever;
        // 0 makes it come out at once.
        return std::max(left, std::chrono::milliseconds(0));
    }

    // One datagram waiting on socket `index`, if any.
    void Receive(std::size_t index, std::vector<unsigned char>& buffer)
    {
        OscPeer from;
        const long got = waiter->Receive(index, buffer.data(), buffer.size(), &from);
        if (got < 0)
            return;
        // Who sent it is checked before a byte of it is read.
        if (admit && !admit(from))
        {
            Refused(from);
            return;
        }
        // A datagram of no bytes gets as far as the sender check, so it can be counted as refused,
        // but there is nothing in it to read.
        if (got > 0)
            reader->Read(buffer.data(), static_cast<size_t>(got), from);
    }

    void Run()
    {
        // A UDP length field has 16 bits, so no datagram is larger than this buffer and none is
        // cut short.
        std::vector<unsigned char> buffer(65536);
        std::vector<std::size_t> ready;
        for (;;)
        {
            const DatagramWaiter::Outcome outcome = waiter->Wait(WaitLimit(), &ready);
            // Waking is the signal to stop. Counts still held back in `reports` are not told on
            // the way out.
            if (outcome == DatagramWaiter::Outcome::Woken ||
                outcome == DatagramWaiter::Outcome::Failed)
                return;
            if (outcome == DatagramWaiter::Outcome::Readable)
            {
                for (std::size_t index : ready)
                    Receive(index, buffer);
                const auto now = ReportLimiter::Clock::now();
                // Taken once after all ready sockets are read, so the requests lost in one round
                // are counted together.
                if (const auto report = reports.Note(kDropped, "", now, queue.TakeDropped()))
                    Tell(*report);
            }
            // Done after reads as well as after a wait that ran out, so steady traffic cannot hold
            // up a report that is due.
            for (const ReportLimiter::Report& report : reports.Due(ReportLimiter::Clock::now()))
                Tell(report);
        }
    }

    ~Impl()
    {
        // The thread is joinable only if Start got as far as launching it, and then the waiter
        // exists too; after a failed Open there is neither. Waking comes before joining, or Run
        // could wait for ever. Both happen before any member is destroyed, so Run never sees one
        // gone.
        if (thread.joinable())
        {
            waiter->Wake();
            thread.join();
        }
    }
};

OscServer::OscServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

OscServer::~OscServer() = default;

std::deque<OscRequest> OscServer::TakeRequests()
{
    return m_impl->queue.TakeAll();
}

// Sockets are opened first, so a failure returns null with the reason from Open and no thread to
// stop. Everything Run uses has to be in place before the thread starts, since nothing locks these
// members.
std::unique_ptr<OscServer> OscServer::Start(OscServerSetup setup, std::function<void()> onPending,
                                            std::string* error)
{
    auto impl = std::make_unique<Impl>();
    impl->admit = std::move(setup.admit);
    impl->refusedBecause = std::move(setup.refusedBecause);
    impl->waiter = DatagramWaiter::Open(std::move(setup.sockets), error);
    if (!impl->waiter)
        return nullptr;
    impl->onPending = std::move(onPending);
    // The plain pointer stays good: moving the unique_ptr into the OscServer does not move the
    // Impl itself, and the Impl owns the reader that holds these callbacks.
    Impl* receiver = impl.get();
    impl->reader = std::make_unique<OscPacketReader>(
        [receiver](const OscRequest& request) { receiver->Queue(request); },
        [receiver](const char* reason, const std::string& why) { receiver->Ignored(reason, why); },
        std::move(setup.addressing));
    Impl* running = impl.get();
    impl->thread = std::thread([running] { running->Run(); });
    return std::make_unique<OscServer>(std::move(impl));
}

namespace
{

// The options as named arguments: a string key, then the value.
void AddOptions(std::vector<OscArgument>& arguments, const AlertOptions& options)
{
    // Each option adds exactly two arguments, which keeps the odd or even count after the colour a
    // reliable sign of whether a text is there. A fill colour is not among them, as it travels in
    // place of the colour letter.
    if (options.blinks)
    {
        arguments.push_back(OscString("blink"));
        arguments.push_back(OscInt(*options.blinks));
    }
    if (options.milliseconds)
    {
        arguments.push_back(OscString("seconds"));
        // Milliseconds become seconds, so 1500 is sent as 1.5.
        arguments.push_back(OscFloat(static_cast<float>(*options.milliseconds / 1000.0)));
    }
    if (options.display.kind == DisplayChoice::Kind::All)
    {
        arguments.push_back(OscString("display"));
        arguments.push_back(OscString("all"));
    }
    else if (options.display.kind == DisplayChoice::Kind::One)
    {
        arguments.push_back(OscString("display"));
        arguments.push_back(OscInt(options.display.number));
    }
}

}  // namespace

std::vector<char> OscAlertDatagram(const AlertWords& words, const std::string& station)
{
    std::string path = OscPathFor(words.command);
    // For station FOH, "/palisar/show" loses its first 8 characters and "/show" is put after
    // "/palisar/FOH".
    if (!station.empty())
        path = "/palisar/" + station + path.substr(std::string("/palisar").size());
    std::vector<OscArgument> arguments = {OscInt(words.identity)};
    // Hide carries the ID alone; colour, text and options in `words` are left out.
    if (words.command != 'H')
    {
        const std::string colour =
            words.options.fill ? RgbColourText(*words.options.fill) : std::string(1, words.colour);
        arguments.push_back(OscString(colour));
        // Has to be true exactly when AddOptions adds something, so a new option needs a line in
        // both. With an empty text and 3 blinks, "", "blink" and 3 follow the colour: an odd
        // count, read as a text and one option.
        const bool options = words.options.blinks || words.options.milliseconds ||
                             words.options.display.kind != DisplayChoice::Kind::Default;
        // Before options the text is sent even when empty, so that the
        // message reads the same to a receiver that always expects one.
        if (!words.text.empty() || options)
            arguments.push_back(OscString(words.text));
        AddOptions(arguments, words.options);
    }
    return BuildOscMessage(path, arguments);
}

// Leaves the options at their defaults, so the message has at most ID, colour and text.
std::vector<char> OscAlertDatagram(char command, unsigned char identity, char colour,
                                   const std::string& text, const std::string& station)
{
    AlertWords words;
    words.command = command;
    words.identity = identity;
    words.colour = colour;
    words.text = text;
    return OscAlertDatagram(words, station);
}

// Sends to the plain address, with no station name. `error` must not be null, as failures write to
// it unchecked.
bool SendOscAlert(const std::string& hostPort, const AlertWords& words, std::string* error)
{
    std::string host, port;
    // The two parts are not used further; splitting here reports a malformed target before
    // anything is built or looked up.
    if (!SplitHostPort(hostPort, &host, &port, error))
        return false;
    const std::vector<char> datagram = OscAlertDatagram(words);
    if (datagram.empty())
    {
        *error = "cannot build the OSC message";
        return false;
    }
    // One datagram, to the first address that takes it: a program bound to
    // every address of both families must never get it twice.
    std::vector<UdpTarget> targets;
    std::string reason;
    if (ResolveUdpTargets(hostPort, &targets, &reason))
    {
        UdpSender sender;
        for (const UdpTarget& target : targets)
        {
            // Success means that the datagram was handed over for sending; UDP gives no word of
            // its arrival.
            if (sender.Send(target, datagram))
                return true;
            // Overwritten by each failed attempt, so the message at the end names the last
            // failure, or that of the lookup if it never got to sending.
            reason = sender.LastError();
        }
    }
    *error = "cannot send to " + hostPort + ": " + reason;
    return false;
}
