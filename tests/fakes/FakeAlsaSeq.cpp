// A fake libasound.so.2 with just the sequencer calls the port watcher
// makes: the system's ports and their start and end announcements come
// from the PortMidi test double beside it, so that a test can make ports
// come and go under the real program, and so does the input of the ports
// the watcher subscribes to. Every port is a client of its own (number
// 16 + the port's id) with one port, 0.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "FakePortMidi.h"

struct _snd_seq
{
    snd_seq_event_t event;
};

struct _snd_seq_client_info
{
    int index = -1;
    int client = -1;
};

struct _snd_seq_port_subscribe
{
    snd_seq_addr_t sender = {};
    snd_seq_addr_t dest = {};
};

struct _snd_seq_port_info
{
    int client = -1;
    int port = -1;
    unsigned capability = 0;
    char name[64] = {};
};

namespace
{

constexpr int kFirstClient = 16;
constexpr unsigned kInputCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kOutputCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// The system's port list entry whose client number is `client`.
bool PortOfClient(int client, long* id, char* name, int nameSize, int* input, int* output)
{
    const int count = fakepm_seq_port_count();
    for (int i = 0; i < count; ++i)
    {
        if (fakepm_seq_port_at(i, id, name, nameSize, input, output) &&
            kFirstClient + *id == client)
            return true;
    }
    return false;
}

// The sequencer's event type for a PortMidi event word's first byte. A
// System-Exclusive message's later words carry no status of their own.
snd_seq_event_type_t InputEventType(int status)
{
    switch (status)
    {
        case 0xF8: return SND_SEQ_EVENT_CLOCK;
        case 0xFE: return SND_SEQ_EVENT_SENSING;
        case 0xF0: return SND_SEQ_EVENT_SYSEX;
        default: break;
    }
    switch (status & 0xF0)
    {
        case 0x80: return SND_SEQ_EVENT_NOTEOFF;
        case 0x90: return SND_SEQ_EVENT_NOTEON;
        case 0xA0: return SND_SEQ_EVENT_KEYPRESS;
        case 0xB0: return SND_SEQ_EVENT_CONTROLLER;
        case 0xC0: return SND_SEQ_EVENT_PGMCHANGE;
        case 0xD0: return SND_SEQ_EVENT_CHANPRESS;
        case 0xE0: return SND_SEQ_EVENT_PITCHBEND;
        default: return SND_SEQ_EVENT_SYSEX;
    }
}

// The handler the program gave snd_lib_error_set_handler, if any.
snd_lib_error_handler_t g_errorHandler = nullptr;

}  // namespace

extern "C"
{
    int snd_lib_error_set_handler(snd_lib_error_handler_t handler)
    {
        g_errorHandler = handler;
        return 0;
    }

    int snd_seq_open(snd_seq_t** handle, const char*, int, int)
    {
        if (fakepm_seq_missing())
        {
            // What libasound's hw plugin does when the device cannot be
            // opened: the error goes to the handler with errno, and the
            // result is read from errno after the handler has returned.
            const char device[] = "/dev/snd/seq";
            errno = ENOENT;
            if (g_errorHandler)
                g_errorHandler("seq_hw.c", 466, "snd_seq_hw_open", errno, "open %s failed", device);
            const int result = -errno;
            if (result == 0)
            {
                // libasound then goes on with a handle it never set and
                // crashes in snd_seq_open; say why instead.
                std::fprintf(stderr, "fake libasound: the error handler changed errno to 0, so "
                                     "snd_seq_open would have used a handle it never set\n");
                std::abort();
            }
            return result;
        }
        *handle = new _snd_seq();
        return 0;
    }

    int snd_seq_close(snd_seq_t* handle)
    {
        delete handle;
        return 0;
    }

    int snd_seq_set_client_name(snd_seq_t*, const char*)
    {
        return 0;
    }

    // The watcher's own client; the ports' clients are numbered from 16.
    int snd_seq_client_id(snd_seq_t*)
    {
        return 128;
    }

    int snd_seq_create_simple_port(snd_seq_t*, const char*, unsigned int, unsigned int)
    {
        return 0;
    }

    int snd_seq_connect_from(snd_seq_t*, int, int client, int port)
    {
        if (client == SND_SEQ_CLIENT_SYSTEM)
            return 0;
        return port == 0 ? fakepm_seq_subscribe(client - kFirstClient, 1) : -ENOENT;
    }

    int snd_seq_disconnect_from(snd_seq_t*, int, int client, int port)
    {
        if (client == SND_SEQ_CLIENT_SYSTEM)
            return 0;
        return port == 0 ? fakepm_seq_subscribe(client - kFirstClient, 0) : -ENOENT;
    }

    int snd_seq_port_subscribe_malloc(snd_seq_port_subscribe_t** subscription)
    {
        *subscription = new (std::nothrow) _snd_seq_port_subscribe();
        return *subscription ? 0 : -ENOMEM;
    }

    void snd_seq_port_subscribe_free(snd_seq_port_subscribe_t* subscription)
    {
        delete subscription;
    }

    void snd_seq_port_subscribe_set_sender(snd_seq_port_subscribe_t* subscription,
                                           const snd_seq_addr_t* address)
    {
        subscription->sender = *address;
    }

    void snd_seq_port_subscribe_set_dest(snd_seq_port_subscribe_t* subscription,
                                         const snd_seq_addr_t* address)
    {
        subscription->dest = *address;
    }

    // Only the watcher's own subscriptions to input ports exist here.
    int snd_seq_get_port_subscription(snd_seq_t*, snd_seq_port_subscribe_t* subscription)
    {
        const int client = subscription->sender.client;
        if (client < kFirstClient || subscription->sender.port != 0)
            return -ENOENT;
        return fakepm_seq_subscribed(client - kFirstClient) ? 0 : -ENOENT;
    }

    // The announce pipe, the control FIFO and the input FIFO.
    constexpr int kMostFds = 3;

    int snd_seq_poll_descriptors_count(snd_seq_t*, short)
    {
        int fds[kMostFds];
        return fakepm_seq_poll_fds(fds, kMostFds);
    }

    int snd_seq_poll_descriptors(snd_seq_t*, struct pollfd* pfds, unsigned int space, short events)
    {
        int fds[kMostFds];
        const int count = fakepm_seq_poll_fds(fds, int(space < kMostFds ? space : kMostFds));
        for (int i = 0; i < count; ++i)
            pfds[i] = {fds[i], events, 0};
        return count;
    }

    int snd_seq_event_input(snd_seq_t* handle, snd_seq_event_t** event)
    {
        int type = 0;
        long id = 0;
        int status = 0;
        if (!fakepm_seq_next_event(&type, &id, &status))
            return -EAGAIN;
        if (type == fakepm::kQueueOverflow)
            return -ENOSPC;
        std::memset(&handle->event, 0, sizeof handle->event);
        if (type == fakepm::kPortInput)
        {
            // Only what the event is counts; its data stays out of it.
            handle->event.type = InputEventType(status);
            handle->event.source.client = static_cast<unsigned char>(kFirstClient + id);
            handle->event.source.port = 0;
        }
        else
        {
            handle->event.type =
                type == fakepm::kPortStart ? SND_SEQ_EVENT_PORT_START : SND_SEQ_EVENT_PORT_EXIT;
            handle->event.source.client = SND_SEQ_CLIENT_SYSTEM;
            handle->event.source.port = SND_SEQ_PORT_SYSTEM_ANNOUNCE;
            handle->event.data.addr.client = static_cast<unsigned char>(kFirstClient + id);
            handle->event.data.addr.port = 0;
        }
        *event = &handle->event;
        return 0;
    }

    int snd_seq_client_info_malloc(snd_seq_client_info_t** info)
    {
        *info = new _snd_seq_client_info();
        return 0;
    }

    void snd_seq_client_info_free(snd_seq_client_info_t* info)
    {
        delete info;
    }

    void snd_seq_client_info_set_client(snd_seq_client_info_t* info, int client)
    {
        info->client = client;
        info->index = -1;
    }

    int snd_seq_client_info_get_client(const snd_seq_client_info_t* info)
    {
        return info->client;
    }

    // The ports' clients stand for other programs (or the kernel): none is
    // this process's. PortMidi here is the double, which has no client.
    int snd_seq_client_info_get_pid(const snd_seq_client_info_t*)
    {
        return -1;
    }

    // Clients in the order of the system's port list, which is the order
    // PortMidi numbers them in.
    int snd_seq_query_next_client(snd_seq_t*, snd_seq_client_info_t* info)
    {
        long id;
        char name[64];
        int input, output;
        if (!fakepm_seq_port_at(info->index + 1, &id, name, sizeof name, &input, &output))
            return -ENOENT;
        ++info->index;
        info->client = kFirstClient + int(id);
        return 0;
    }

    int snd_seq_port_info_malloc(snd_seq_port_info_t** info)
    {
        *info = new _snd_seq_port_info();
        return 0;
    }

    void snd_seq_port_info_free(snd_seq_port_info_t* info)
    {
        delete info;
    }

    void snd_seq_port_info_set_client(snd_seq_port_info_t* info, int client)
    {
        info->client = client;
    }

    void snd_seq_port_info_set_port(snd_seq_port_info_t* info, int port)
    {
        info->port = port;
    }

    int snd_seq_port_info_get_port(const snd_seq_port_info_t* info)
    {
        return info->port;
    }

    const char* snd_seq_port_info_get_name(const snd_seq_port_info_t* info)
    {
        return info->name;
    }

    unsigned int snd_seq_port_info_get_capability(const snd_seq_port_info_t* info)
    {
        return info->capability;
    }

    int snd_seq_query_next_port(snd_seq_t*, snd_seq_port_info_t* info)
    {
        if (info->port >= 0)
            return -ENOENT;
        long id;
        int input, output;
        if (!PortOfClient(info->client, &id, info->name, sizeof info->name, &input, &output))
            return -ENOENT;
        info->port = 0;
        info->capability = (input ? kInputCaps : 0) | (output ? kOutputCaps : 0);
        return 0;
    }

}  // extern "C"
