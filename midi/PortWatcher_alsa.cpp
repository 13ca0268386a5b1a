// The port watcher on Linux: the ALSA sequencer announces every client and
// port that starts or ends on its system announce port. A thread of our own
// subscribes to it and sleeps in poll() until something is announced, so
// watching costs nothing while nothing changes.
//
// The same client list tells which sequencer clients belong to this
// process besides the watcher's own: PortMidi's. The sequencer drops input
// for a client whose queue is full and says so only to the client's next
// read, which PortMidi takes for "nothing more" (its poll loop ends on the
// error without a word). What it still counts, in its information file, is
// the input pool's failures, and that is how the program learns of it.
//
// The client is also the listening thread's doorbell: it subscribes to the
// open input port as well, so the sequencer hands it a copy of every event
// PortMidi gets, and the thread is rung at once instead of finding the
// input at its next poll. The copies are only a signal and are dropped.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "midi/PortWatcher.h"
#include "midi/SeqInputLoss_alsa.h"
#include "midi/wxMidiDoorbell.h"

namespace
{

// The capabilities of a port that PortMidi lists as an input device, and
// as an output device.
constexpr unsigned kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

int AddressOf(int client, int port)
{
    return client * 256 + port;
}

// Of what a port delivers, what PortMidi keeps: the program's input filter
// drops timing clock and active sensing, which a running sequencer or desk
// sends dozens of times a second. Ringing for them would wake the thread
// for nothing.
bool ReachesTheReader(const snd_seq_event_t& event)
{
    return event.type != SND_SEQ_EVENT_CLOCK && event.type != SND_SEQ_EVENT_SENSING;
}

constexpr char kSeqClientsInfo[] = "/proc/asound/seq/clients";

// This process's sequencer clients other than the watcher's, as the last
// list found them. Shared with the loss counter, which the listening thread
// calls and which may outlive the watcher.
struct OwnClients
{
    std::mutex lock;
    std::vector<int> clients;
};

class AlsaPortWatcher : public PortWatcher
{
public:
    AlsaPortWatcher(snd_seq_t* seq, int port, wxEvtHandler* owner, const int wake[2],
                    std::shared_ptr<wxMidiDoorbell> doorbell)
        : m_seq(seq), m_port(port), m_owner(owner), m_wakeRead(wake[0]), m_wakeWrite(wake[1]),
          m_self(snd_seq_client_id(seq)), m_ownClients(std::make_shared<OwnClients>()),
          m_doorbell(std::move(doorbell))
    {
        m_atStart = List();
        m_thread = std::thread([this] { Run(); });
    }

    ~AlsaPortWatcher() override
    {
        const char stop = 's';
        while (write(m_wakeWrite, &stop, 1) < 0 && errno == EINTR)
        {}
        m_thread.join();
        // The subscription ends with the client.
        if (m_doorbell)
            m_doorbell->SetLive(false);
        snd_seq_close(m_seq);
        close(m_wakeRead);
        close(m_wakeWrite);
    }

    const WatchedPorts& PortsAtStart() const override { return m_atStart; }

    std::function<long long()> InputLossCounter() const override
    {
        return [own = m_ownClients]() -> long long {
            std::vector<int> clients;
            {
                std::lock_guard<std::mutex> lock(own->lock);
                clients = own->clients;
            }
            if (clients.empty())
                return -1;
            std::ifstream info(kSeqClientsInfo);
            return info ? InputPoolFailures(info, clients) : -1;
        };
    }

    bool FollowInput(std::optional<long> key) override
    {
        std::lock_guard<std::mutex> lock(m_seqLock);
        Unfollow();
        if (!m_doorbell || !key || m_ended)
            return false;
        const auto known = std::find_if(m_keys.begin(), m_keys.end(),
                                        [&](const auto& entry) { return entry.second == *key; });
        if (known == m_keys.end())
            return false;
        const int address = known->first;
        if (snd_seq_connect_from(m_seq, m_port, address / 256, address % 256) < 0)
            return false;
        m_following = address;
        m_doorbell->SetLive(true);
        return true;
    }

private:
    // Ends the doorbell's subscription, if there is one. Under m_seqLock.
    void Unfollow()
    {
        if (!m_following)
            return;
        // Fails when the port has ended, which took the subscription with it.
        snd_seq_disconnect_from(m_seq, m_port, *m_following / 256, *m_following % 256);
        m_following.reset();
        m_doorbell->SetLive(false);
    }

    // Whether the doorbell's subscription to the port at `address` still
    // stands. Under m_seqLock.
    bool StillSubscribed(int address)
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        if (snd_seq_port_subscribe_malloc(&subscription) < 0)
            return false;
        const snd_seq_addr_t sender = {static_cast<unsigned char>(address / 256),
                                       static_cast<unsigned char>(address % 256)};
        const snd_seq_addr_t dest = {static_cast<unsigned char>(m_self),
                                     static_cast<unsigned char>(m_port)};
        snd_seq_port_subscribe_set_sender(subscription, &sender);
        snd_seq_port_subscribe_set_dest(subscription, &dest);
        const bool stands = snd_seq_get_port_subscription(m_seq, subscription) == 0;
        snd_seq_port_subscribe_free(subscription);
        return stands;
    }

    // Every input and output port that exists now, in the order PortMidi
    // numbers them: clients and their ports in ascending order. Under
    // m_seqLock, but for the constructor's.
    WatchedPorts List()
    {
        WatchedPorts ports;
        std::map<int, long> seen;
        std::vector<int> own;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        if (snd_seq_client_info_malloc(&client) < 0 || snd_seq_port_info_malloc(&port) < 0)
        {
            snd_seq_client_info_free(client);
            return ports;
        }
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(m_seq, client) >= 0)
        {
            const int number = snd_seq_client_info_get_client(client);
            if (number == SND_SEQ_CLIENT_SYSTEM)
                continue;
            if (number != m_self && snd_seq_client_info_get_pid(client) == getpid())
                own.push_back(number);
            snd_seq_port_info_set_client(port, number);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(m_seq, port) >= 0)
            {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                const bool input = (caps & kReadable) == kReadable;
                const bool output = (caps & kWritable) == kWritable;
                if ((caps & SND_SEQ_PORT_CAP_NO_EXPORT) || (!input && !output))
                    continue;
                const int address = AddressOf(number, snd_seq_port_info_get_port(port));
                auto known = m_keys.find(address);
                const long key = known != m_keys.end() ? known->second : ++m_lastKey;
                seen[address] = key;
                const char* name = snd_seq_port_info_get_name(port);
                ports.push_back({key, name ? name : "", input, output});
            }
        }
        snd_seq_port_info_free(port);
        snd_seq_client_info_free(client);
        m_keys.swap(seen);
        {
            std::lock_guard<std::mutex> lock(m_ownClients->lock);
            m_ownClients->clients.swap(own);
        }
        return ports;
    }

    void Run()
    {
        pthread_setname_np(pthread_self(), "palisar-ports");
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> lock(m_seqLock);
            const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
            fds.resize(size_t(count > 0 ? count : 0) + 1);
            snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(count), POLLIN);
        }
        fds.back() = {m_wakeRead, POLLIN, 0};
        for (;;)
        {
            if (poll(fds.data(), fds.size(), -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds.back().revents)
                break;
            std::lock_guard<std::mutex> lock(m_seqLock);
            if (TakeEvents())
            {
                wxThreadEvent event(wxEVT_PORTS_CHANGED);
                event.SetPayload(List());
                wxQueueEvent(m_owner, event.Clone());
            }
        }
        // Nothing rings from here on.
        std::lock_guard<std::mutex> lock(m_seqLock);
        m_ended = true;
        if (m_doorbell)
            m_doorbell->SetLive(false);
    }

    // Reads every pending event, rings the doorbell when input came, and
    // says whether a port may have started or ended. A port that ended
    // loses its key, so that a new port at the same address is never taken
    // for it. A start only calls for a new list: the last list may already
    // hold the port, listed between its start and the announcement, and
    // its key must stay.
    bool TakeEvents()
    {
        bool changed = false;
        bool input = false;
        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(m_seq, &event);
            if (result == -ENOSPC)
            {
                // The client's queue overflowed (a burst of the followed
                // port's input while this thread waited for a core, say)
                // and the sequencer emptied it: announcements may be among
                // what was lost, so every port may have ended and come back
                // as another. All keys go, but the followed port's while
                // the doorbell's subscription to it stands: a port that
                // ends takes it along, so it is still the same port, and
                // the program keeps listening to it undisturbed.
                std::map<int, long> kept;
                if (m_following)
                {
                    const auto known = m_keys.find(*m_following);
                    if (known != m_keys.end() && StillSubscribed(*m_following))
                        kept.insert(*known);
                    else
                        Unfollow();
                }
                m_keys.swap(kept);
                changed = true;
                input = true;
                continue;
            }
            if (result < 0 || !event)
                break;
            const int source = AddressOf(event->source.client, event->source.port);
            if (source != AddressOf(SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE))
            {
                if (source == m_following && ReachesTheReader(*event))
                    input = true;
                continue;
            }
            switch (event->type)
            {
                case SND_SEQ_EVENT_PORT_EXIT:
                {
                    const int address = AddressOf(event->data.addr.client, event->data.addr.port);
                    m_keys.erase(address);
                    if (address == m_following)
                        Unfollow();
                    changed = true;
                    break;
                }
                case SND_SEQ_EVENT_CLIENT_EXIT:
                    if (m_following && *m_following / 256 == event->data.addr.client)
                        Unfollow();
                    changed = true;
                    break;
                case SND_SEQ_EVENT_PORT_START:
                case SND_SEQ_EVENT_CLIENT_START:
                case SND_SEQ_EVENT_PORT_CHANGE:
                case SND_SEQ_EVENT_CLIENT_CHANGE: changed = true; break;
                default: break;
            }
        }
        if (input && m_doorbell)
            m_doorbell->Ring();
        return changed;
    }

    // Every call on m_seq, and what follows, is made under m_seqLock: the
    // watcher's thread reads events and lists ports, the GUI thread
    // subscribes the doorbell.
    std::mutex m_seqLock;
    snd_seq_t* m_seq;
    // The client's one port: announcements and the doorbell's input
    // arrive there.
    const int m_port;
    wxEvtHandler* m_owner;
    int m_wakeRead;
    int m_wakeWrite;
    const int m_self;
    const std::shared_ptr<OwnClients> m_ownClients;
    WatchedPorts m_atStart;
    // Key of every port address seen in the last list.
    std::map<int, long> m_keys;
    long m_lastKey = 0;
    const std::shared_ptr<wxMidiDoorbell> m_doorbell;
    // The address the doorbell's subscription reads, if there is one.
    std::optional<int> m_following;
    // The thread has ended and reads nothing more.
    bool m_ended = false;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<PortWatcher> StartPortWatcher(wxEvtHandler* owner,
                                              std::shared_ptr<wxMidiDoorbell> doorbell)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, "Palisar port watch");
    // No subscription rights, so that PortMidi, which lists every port
    // others may subscribe to, does not take it for an output device (in
    // palisar-send --list, say); and not exported, for tools that honour
    // that. Subscribing it ourselves, to the announcements and to the open
    // input port, needs neither.
    const int port = snd_seq_create_simple_port(seq, "announcements",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                                SND_SEQ_PORT_TYPE_APPLICATION);
    int wake[2];
    if (port < 0 ||
        snd_seq_connect_from(seq, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0 ||
        pipe(wake) < 0)
    {
        snd_seq_close(seq);
        return nullptr;
    }
    return std::make_unique<AlsaPortWatcher>(seq, port, owner, wake, std::move(doorbell));
}
