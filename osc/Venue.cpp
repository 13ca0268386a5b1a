/*
 * Connects a station to its network: it takes in OSC requests, answers their senders, reports the
 * screen's state to a feedback target and acknowledges alerts over OSC and MIDI. Venue::Start
 * opens the listening side and then the feedback, and a failure in one does not stop the other.
 * The owner takes the requests, applies them and reports back through Applied, Expired and Query,
 * which note screen changes or queue answers; Settled then sends what is due. Hosted stations send
 * through the same socket and draw on the same answer budget. Nothing here is locked, so these
 * calls must not overlap.
 */
#include "osc/Venue.h"

#include "PalisarVersion.h"

#include "osc/AllowList.h"
#include "osc/AnswerBudget.h"
#include "osc/ScreenState.h"
#include "osc/Stations.h"
#include "osc/VenueMessages.h"
#include "osc/Sockets.h"
#include "voice/ReportLimiter.h"
#include "voice/Voice.h"

#include <wx/log.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <optional>

namespace
{

// An answer owed: to whom, the state to tell, and the datagram it answers.
struct OwedAnswer
{
    OscPeer to;
    ScreenState state;
    // 0 stands for no known datagram; Owe never merges answers on it.
    std::uint64_t datagram = 0;
    std::size_t datagramBytes = 0;
};

class VenueImpl : public Venue
{
public:
    // The switches are fixed here from the settings as written. A Station whose name Venue::Start
    // refused therefore still turns answers on, although m_station is empty.
    VenueImpl(const AlertSettings& settings, std::string station, const AlertHub& hub,
              MidiSender sendMidi, std::shared_ptr<const HostedStations> hosted)
        : m_station(std::move(station)), m_hosted(std::move(hosted)),
          m_answers(!settings.Station.empty() || !settings.OscGroup.empty() ||
                    !settings.OscFeedback.empty()),
          m_ackHides((settings.AckHides == 1)),
          m_acknowledges(!settings.OscFeedback.empty() || !settings.MidiOutPort.empty() ||
                         (settings.AckHides == 1)),
          m_sender(Ttl(settings.OscFeedbackTtl), Utf8(settings.OscInterface)), m_screen(hub),
          m_sendMidi(std::move(sendMidi))
    {}

    void StartOsc(const AlertSettings& settings, std::function<void()> onPending);
    void StartFeedback(const AlertSettings& settings);

    bool Listening() const override { return m_osc != nullptr; }

    std::deque<OscRequest> TakeRequests() override
    {
        // Without a server, because OSC is off or did not start, there is simply nothing to take.
        return m_osc ? m_osc->TakeRequests() : std::deque<OscRequest>();
    }

    void Applied(const Alert& alert, int before, int after, const AlertOrigin& origin) override
    {
        // Noted before the answer is made, because ForMessage reads the state from m_screen. It is
        // noted even when answers are off, since the feedback report draws on the same tracker.
        m_screen.Changed(before, after);
        if (m_answers && origin.sender.Known())
            Owe(ToOscPeer(origin.sender), origin.datagram, origin.datagramBytes,
                [&] { return m_screen.ForMessage(alert.identity); });
    }

    void Expired(int before) override { m_screen.Changed(before, NoActiveAlert); }

    void Query(const OscRequest& query) override
    {
        if (m_answers && query.from.Known())
            Owe(query.from, query.datagram, query.datagramBytes,
                [&] { return m_screen.ForQuery(); });
    }

    void Settled() override
    {
        // The feedback target hears of a change before the senders get their answers.
        if (const auto changed = m_screen.Report(); changed && m_feedback)
            m_sender.Send(*m_feedback, StateMessage(m_station, *changed));
        const auto now = AnswerBudget::Clock::now();
        for (const OwedAnswer& answer : m_owed)
        {
            const std::vector<char> datagram =
                AnswerMessage(m_station, answer.state, answer.datagramBytes);
            m_sender.Send(answer.to, datagram.data(), datagram.size());
        }
        // Cleared whether or not the sends succeeded: an answer that could not be sent is not
        // tried again.
        m_owed.clear();
        // Told here as well as in Spend, so that a count held back earlier can still come out when
        // no further answer is dropped.
        for (const ReportLimiter::Report& report : m_reports.Due(now))
            Tell(report);
    }

    bool Acknowledges() const override { return m_acknowledges; }
    bool AckHides() const override { return m_ackHides; }

    void Acknowledged(const ShownAlert& shown) override { AcknowledgedAt(m_station, shown); }

    void Hello(const std::string& station) override
    {
        if (m_feedback)
            m_sender.Send(*m_feedback, HelloMessage(station, std::string(PALISAR_VERSION)));
    }

    void Bye(const std::string& station) override
    {
        if (m_feedback)
            m_sender.Send(*m_feedback, ByeMessage(station));
    }

    void Tell(const std::string& station, const ScreenState& state) override
    {
        if (m_feedback)
            m_sender.Send(*m_feedback, StateMessage(station, state));
    }

    // From the same budget as this station's own answers: a datagram to
    // every station hosted here draws one answer each, and no more than
    // one sender's share of them.
    void Answer(const std::string& station, const ScreenState& state, const OscPeer& to,
                std::size_t datagramBytes) override
    {
        // Sent at once, unlike the answers queued by Owe, so each call that gets this far takes
        // its own share of the budget.
        if (!to.Known() || !Spend(to))
            return;
        const std::vector<char> datagram = AnswerMessage(station, state, datagramBytes);
        m_sender.Send(to, datagram.data(), datagram.size());
    }

    // The acknowledgement can go three ways, each independent of the others: to the feedback
    // target, to the alert's sender if it is known, and out over MIDI. None of them draws on the
    // answer budget.
    void AcknowledgedAt(const std::string& station, const ShownAlert& shown) override
    {
        if (!m_acknowledges)
            return;
        const std::vector<char> ack = AckMessage(station, shown.identity);
        if (m_feedback)
            m_sender.Send(*m_feedback, ack);
        if (shown.origin.sender.Known())
        {
            const OscPeer from = ToOscPeer(shown.origin.sender);
            m_sender.Send(from, ack.data(), ack.size());
        }
        wxLogDebug("Acknowledged alert %d", shown.identity);
        // A negative identity turns into a very large unsigned number, for which AckSysEx returns
        // nothing, so no MIDI is sent.
        const std::vector<unsigned char> sysEx =
            AckSysEx(static_cast<unsigned>(shown.identity),
                     std::string(shown.alert.colour.utf8_str().data()), station);
        if (!sysEx.empty() && m_sendMidi)
            m_sendMidi(sysEx);
    }

private:
    // A value out of range becomes 1, not the nearest bound: 300 gives 1, and so does -5.
    // StartFeedback compares its result with the setting to know whether to say so.
    static int Ttl(int ttl) { return ttl >= 0 && ttl <= 255 ? ttl : 1; }

    // One answer a datagram: a bundle of many messages is answered once,
    // with the state the last of them left. An answer over its sender's
    // budget is dropped before anything of it is made, so that a flood of
    // messages costs little more than the state table's work.
    template <typename State>
    void Owe(const OscPeer& to, std::uint64_t datagram, std::size_t bytes, State state)
    {
        // Only the last answer owed is compared, so messages merge when they follow one another.
        // The lengths are compared first so that memcmp covers the same bytes of both addresses.
        if (!m_owed.empty() && datagram != 0 && m_owed.back().datagram == datagram &&
            m_owed.back().to.length == to.length &&
            std::memcmp(&m_owed.back().to.address, &to.address, to.length) == 0)
        {
            // The newer state replaces the older and the budget is not charged again: three
            // messages in one bundle, once admitted, cost one answer, which carries the state
            // after the third.
            m_owed.back().state = state();
            return;
        }
        if (!Spend(to))
            return;
        m_owed.push_back({to, state(), datagram, bytes});
    }

    // One answer more to `to` from its sender's budget; false, counted and
    // told once a minute, when the budget is spent.
    bool Spend(const OscPeer& to)
    {
        const auto now = AnswerBudget::Clock::now();
        if (m_budget.Take(OscPeerHost(to), now))
            return true;
        // Note counts each drop but hands back a report only when one is due; otherwise the drop
        // passes silently.
        if (const auto report = m_reports.Note("answers", OscPeerText(to, true), now))
            Tell(*report);
        return false;
    }

    static void Tell(const ReportLimiter::Report& report)
    {
        Say(std::to_string(report.count) + " answer" + (report.count == 1 ? "" : "s") +
            " to OSC senders dropped: more than " +
            std::to_string(AnswerBudget::PerSenderPerSecond) + " a second to one sender, or " +
            std::to_string(AnswerBudget::AllPerSecond) + " to all; the last to " + report.detail);
    }

    const std::string m_station;
    const std::shared_ptr<const HostedStations> m_hosted;
    const bool m_answers;
    const bool m_ackHides;
    const bool m_acknowledges;
    UdpSender m_sender;
    std::unique_ptr<OscServer> m_osc;
    // Empty until StartFeedback has resolved the target, and empty for good if it cannot; each
    // send to it tests this first.
    std::optional<UdpTarget> m_feedback;
    ScreenTracker m_screen;
    // May be an empty function, so it is tested before it is called.
    MidiSender m_sendMidi;
    std::vector<OwedAnswer> m_owed;
    AnswerBudget m_budget;
    ReportLimiter m_reports;
};

// Who may send, and the line that says so when it is everyone.
struct Admission
{
    // Left empty when everyone may send.
    std::function<bool(const OscPeer&)> admit;
    std::string refusedBecause;
};

Admission AdmissionFor(const AlertSettings& settings, const OscListen& listen, bool grouped)
{
    Admission admission;
    std::optional<AllowList> list;
    if (!settings.OscAllow.empty())
    {
        std::vector<std::string> problems;
        list = AllowList::Parse(Utf8(settings.OscAllow), &problems);
        for (const std::string& problem : problems)
            Say(problem);
        // A list that was given but yields no entry still counts as a list, so a mistyped setting
        // shuts senders out instead of opening the port to all.
        if (list->Empty())
            Say("OscAllow names no address or network; OSC alerts are refused from everyone");
        admission.refusedBecause = "not in OscAllow";
    }
    else if (IsLoopbackAddress(listen.bind) && !grouped)
    {
        list = AllowList::Loopback();
        admission.refusedBecause = "not from this machine";
    }
    else
    {
        Say("OSC alerts are open to the network: anyone who can reach port " +
            std::to_string(listen.port) + " on " + listen.bind +
            (grouped ? " or the group " + listen.group : std::string()) +
            " can show and hide alerts here; OscAllow=NETWORK[,NETWORK...] (10.0.0.0/24, "
            "192.168.1.20) limits who may");
        return admission;
    }
    // The list is copied into the function, which outlives this call. It is always set here, as
    // the only branch without one has returned.
    admission.admit = [list = *list](const OscPeer& from) { return list.Allows(from); };
    return admission;
}

// Each way out before the server has started leaves m_osc null and says why in the log, so the
// program runs on without OSC.
void VenueImpl::StartOsc(const AlertSettings& settings, std::function<void()> onPending)
{
    if (settings.OscPort == 0)
    {
        if (!settings.OscGroup.empty())
            Say("OscGroup=" + Utf8(settings.OscGroup).substr(0, 40) +
                " needs OscPort, the port the group's datagrams come to; running without the "
                "group");
        return;
    }
    if (settings.OscPort < 0 || settings.OscPort > 65535)
    {
        Say("OscPort=" + std::to_string(settings.OscPort) +
            " is not a port from 1 to 65535; running without OSC");
        return;
    }
    OscListen listen;
    listen.bind = Utf8(settings.OscBind);
    listen.port = settings.OscPort;
    listen.group = Utf8(settings.OscGroup);
    listen.interfaceName = Utf8(settings.OscInterface);

    OscServerSetup setup;
    std::vector<std::string> notes;
    std::string error;
    bool grouped = false;
    if (!OpenOscSockets(listen, &setup.sockets, &grouped, &notes, &error))
    {
        // A second copy, or another program on the port, must not cost the
        // show its MIDI alerts.
        for (const std::string& note : notes)
            Say(note);
        Say(error + "; running without OSC");
        return;
    }
    for (const std::string& note : notes)
        Say(note);
    // Comes after the sockets are open, because only then is it known whether the group was
    // joined, and before the server starts, so that the first datagram already meets the rule.
    Admission admission = AdmissionFor(settings, listen, grouped);
    setup.admit = std::move(admission.admit);
    setup.refusedBecause = admission.refusedBecause;
    // The query method is offered only when this station answers at all.
    setup.addressing.methods = StationMethods(m_station, m_answers);
    setup.addressing.quietForOthers = m_answers || m_hosted;
    setup.addressing.hosted = m_hosted;
    m_osc = OscServer::Start(std::move(setup), std::move(onPending), &error);
    if (!m_osc)
    {
        Say("OSC on " + listen.bind + " port " + std::to_string(listen.port) + ": " + error +
            "; running without OSC");
        return;
    }
    wxLogDebug("OSC listening on %s port %d", settings.OscBind, settings.OscPort);
    if (grouped)
        wxLogDebug("OSC listening on group %s port %d", settings.OscGroup, settings.OscPort);
    return;
}

void VenueImpl::StartFeedback(const AlertSettings& settings)
{
    if (settings.OscFeedback.empty())
        return;
    // Only the notice: m_sender was already built with the corrected value.
    if (settings.OscFeedbackTtl != Ttl(settings.OscFeedbackTtl))
        Say("OscFeedbackTtl=" + std::to_string(settings.OscFeedbackTtl) +
            " is not from 0 to 255; using 1");
    // Resolved once at the start; a name that later points elsewhere is not followed. m_feedback
    // is set only on success, so a failure leaves every feedback send switched off.
    UdpTarget target;
    std::string error;
    if (!ResolveUdpTarget(Utf8(settings.OscFeedback), &target, &error))
    {
        Say("OscFeedback=" + Utf8(settings.OscFeedback).substr(0, 80) + ": " + error +
            "; running without feedback");
        return;
    }
    m_feedback = target;
    m_sender.Send(*m_feedback, HelloMessage(m_station, std::string(PALISAR_VERSION)));
}

}  // namespace

std::unique_ptr<Venue> Venue::Start(const AlertSettings& settings, const AlertHub& hub,
                                    std::function<void()> onPending, MidiSender sendMidi,
                                    std::shared_ptr<const HostedStations> hosted)
{
    // Any port but 0 counts, an invalid one too, so that StartOsc gets to report it. With none of
    // these settings in use the caller gets null and no venue runs.
    const bool wanted = settings.OscPort != 0 || !settings.Station.empty() ||
                        !settings.OscGroup.empty() || !settings.OscFeedback.empty() ||
                        !settings.MidiOutPort.empty() || (settings.AckHides == 1);
    if (!wanted)
        return nullptr;
    std::string station = Utf8(settings.Station);
    std::string why;
    if (!station.empty() && !CheckStationName(station, &why))
    {
        Say("Station=" + OneLogLine(station, 40) + ": " + why + "; the station has no name");
        // A bad name costs only the name: the station runs on without one and answers at the plain
        // addresses.
        station.clear();
    }
    auto venue =
        std::make_unique<VenueImpl>(settings, station, hub, std::move(sendMidi), std::move(hosted));
    // Listening comes first, so that when StartFeedback sends its hello, a receiver that replies
    // at once finds the port open, provided OSC could start.
    venue->StartOsc(settings, std::move(onPending));
    venue->StartFeedback(settings);
    return venue;
}
