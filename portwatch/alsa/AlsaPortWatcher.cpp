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
#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "PortWatcher.h"
#include "SeqInputLoss.h"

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
    AlsaPortWatcher(snd_seq_t* seq, wxEvtHandler* owner, const int wake[2])
        : m_seq(seq), m_owner(owner), m_wakeRead(wake[0]), m_wakeWrite(wake[1]),
          m_self(snd_seq_client_id(seq)), m_ownClients(std::make_shared<OwnClients>())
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

private:
    // Every input and output port that exists now, in the order PortMidi
    // numbers them: clients and their ports in ascending order.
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
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(size_t(count > 0 ? count : 0) + 1);
        snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(count), POLLIN);
        fds.back() = {m_wakeRead, POLLIN, 0};
        for (;;)
        {
            if (poll(fds.data(), fds.size(), -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds.back().revents)
                return;
            if (TakeAnnouncements())
            {
                wxThreadEvent event(wxEVT_PORTS_CHANGED);
                event.SetPayload(List());
                wxQueueEvent(m_owner, event.Clone());
            }
        }
    }

    // Reads every pending announcement; true when a port may have started
    // or ended. A port that ended loses its key, so that a new port at the
    // same address is never taken for it. A start only calls for a new
    // list: the last list may already hold the port, listed between its
    // start and the announcement, and its key must stay.
    bool TakeAnnouncements()
    {
        bool changed = false;
        for (;;)
        {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(m_seq, &event);
            if (result == -ENOSPC)
            {
                // Announcements were lost: assume anything happened.
                m_keys.clear();
                changed = true;
                continue;
            }
            if (result < 0 || !event)
                return changed;
            switch (event->type)
            {
                case SND_SEQ_EVENT_PORT_EXIT:
                    m_keys.erase(AddressOf(event->data.addr.client, event->data.addr.port));
                    changed = true;
                    break;
                case SND_SEQ_EVENT_PORT_START:
                case SND_SEQ_EVENT_CLIENT_START:
                case SND_SEQ_EVENT_CLIENT_EXIT:
                case SND_SEQ_EVENT_PORT_CHANGE:
                case SND_SEQ_EVENT_CLIENT_CHANGE: changed = true; break;
                default: break;
            }
        }
    }

    snd_seq_t* m_seq;
    wxEvtHandler* m_owner;
    int m_wakeRead;
    int m_wakeWrite;
    const int m_self;
    const std::shared_ptr<OwnClients> m_ownClients;
    WatchedPorts m_atStart;
    // Key of every port address seen in the last list; written by
    // the constructor, then by the watcher's thread only.
    std::map<int, long> m_keys;
    long m_lastKey = 0;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<PortWatcher> StartPortWatcher(wxEvtHandler* owner)
{
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    snd_seq_set_client_name(seq, "Palisar port watch");
    // No subscription rights, so that PortMidi, which lists every port
    // others may subscribe to, does not take it for an output device (in
    // palisar-send --list, say); and not exported, for tools that honour
    // that. Subscribing it ourselves needs neither.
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
    return std::make_unique<AlsaPortWatcher>(seq, owner, wake);
}
