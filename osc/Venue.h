#pragma once

#include "alert/AlertHub.h"
#include "alert/AlertMessage.h"
#include "osc/OscServer.h"
#include "osc/ScreenState.h"
#include "settings/AlertSettings.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A Palisar among others in a venue: the OSC road in (a unicast address,
// a multicast group, who may send), the station's name, and what goes back
// (the state of the screen to OscFeedback, answers to whoever sent a
// message, acknowledgements when someone clicks the alert). The frame owns
// one and adds it to the alert hub as an observer: the hub tells it what
// the state table did, when the window has followed, and when the alert
// was acknowledged. GUI thread, apart from the OSC server's own thread
// inside.

// The acknowledgement System-Exclusive message, for the MIDI output.
using MidiSender = std::function<void(const std::vector<unsigned char>& sysEx)>;

// As an observer of the hub: a message from the network is answered after
// the next Settled, where a change also goes to OscFeedback; an
// acknowledgement goes over OSC (to OscFeedback and to the alert's sender)
// and, through `sendMidi`, to the MIDI output.
class Venue : public AlertObserver
{
public:
    // Starts what the settings ask for, saying on standard error (lines
    // starting "Palisar: ") what cannot be had and what is open to whom.
    // Nothing when they ask for none of it: no socket, no answer, and a
    // click on the alert does nothing. What is on screen is `hub`'s to
    // say. `onPending` runs on the OSC thread when requests start waiting.
    // `hosted`, when set, names the stations this program hosts for
    // browsers: they are addressed by name like this one, and answer under
    // their names.
    static std::unique_ptr<Venue> Start(const AlertSettings& settings, const AlertHub& hub,
                                        std::function<void()> onPending, MidiSender sendMidi,
                                        std::shared_ptr<const HostedStations> hosted = nullptr);

    // Whether OSC messages are read.
    virtual bool Listening() const = 0;
    // Every OSC request waiting, oldest first.
    virtual std::deque<OscRequest> TakeRequests() = 0;
    // A query, answered after the next Settled.
    virtual void Query(const OscRequest& query) = 0;

    // Whether a click (or Enter, Space) on the alert acknowledges it.
    virtual bool Acknowledges() const = 0;
    // Whether an acknowledged alert is then hidden.
    virtual bool AckHides() const = 0;

    // What a station hosted here says, under its own name: its arrival
    // and its loss, and each change of its screen, to OscFeedback; its
    // answer to a message or query from `to` (kept to the same rate as
    // this station's own); the acknowledgement of alert `shown` there, as
    // this station's own goes out.
    virtual void Hello(const std::string& station) = 0;
    virtual void Bye(const std::string& station) = 0;
    virtual void Tell(const std::string& station, const ScreenState& state) = 0;
    virtual void Answer(const std::string& station, const ScreenState& state, const OscPeer& to,
                        std::size_t datagramBytes) = 0;
    virtual void AcknowledgedAt(const std::string& station, const ShownAlert& shown) = 0;
};
