// A fake libasound.so.2 with just the sequencer calls the port watcher
// makes: the system's ports and their start and end announcements come
// from the PortMidi test double beside it, so that a test can make ports
// come and go under the real program. Every port is a client of its own
// (number 16 + the port's id) with one port, 0.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

extern "C"
{
    // The program routes the library's error lines elsewhere; the fake
    // prints none.
    int snd_lib_error_set_handler(snd_lib_error_handler_t)
    {
        return 0;
    }

    int snd_seq_open(snd_seq_t** handle, const char*, int, int)
    {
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

    int snd_seq_create_simple_port(snd_seq_t*, const char*, unsigned int, unsigned int)
    {
        return 0;
    }

    int snd_seq_connect_from(snd_seq_t*, int, int, int)
    {
        return 0;
    }

    int snd_seq_poll_descriptors_count(snd_seq_t*, short)
    {
        int fds[2];
        return fakepm_seq_poll_fds(fds, 2);
    }

    int snd_seq_poll_descriptors(snd_seq_t*, struct pollfd* pfds, unsigned int space, short events)
    {
        int fds[2];
        const int count = fakepm_seq_poll_fds(fds, int(space < 2 ? space : 2));
        for (int i = 0; i < count; ++i)
            pfds[i] = {fds[i], events, 0};
        return count;
    }

    int snd_seq_event_input(snd_seq_t* handle, snd_seq_event_t** event)
    {
        int type = 0;
        long id = 0;
        if (!fakepm_seq_next_announcement(&type, &id))
            return -EAGAIN;
        std::memset(&handle->event, 0, sizeof handle->event);
        handle->event.type =
            type == fakepm::kPortStart ? SND_SEQ_EVENT_PORT_START : SND_SEQ_EVENT_PORT_EXIT;
        handle->event.source.client = SND_SEQ_CLIENT_SYSTEM;
        handle->event.source.port = SND_SEQ_PORT_SYSTEM_ANNOUNCE;
        handle->event.data.addr.client = static_cast<unsigned char>(kFirstClient + id);
        handle->event.data.addr.port = 0;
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
