/*
 * Finds one TCP connection among this process's descriptors by comparing both of its ends, then
 * shuts it down. The candidates are plain numbers: each is asked for its peer's address and then
 * its local one, and the search stops at the first that matches in full. No socket is closed here,
 * so the descriptor stays with its owner.
 */
#include "web/SocketCut.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// The descriptors open in this process: /proc lists them where there is
// one, otherwise every number up to the limit is tried.
std::vector<int> OpenDescriptors()
{
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        // The directory also holds "." and "..", so an entry counts only when its name starts with
        // a digit.
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                fds.push_back(std::atoi(entry->d_name));
        closedir(dir);
        return fds;
    }
    const long most = sysconf(_SC_OPEN_MAX);
    // sysconf gives -1 when there is no fixed limit; that case, and a very large limit, fall back
    // to 65536 tries.
    for (int fd = 0; fd < (most > 0 && most < 65536 ? most : 65536); ++fd)
        fds.push_back(fd);
    return fds;
}

int PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

std::string AddressOf(const sockaddr_storage& address)
{
    // Stays empty for any other address family. The caller compares text, so its address must be
    // spelled as inet_ntop spells it: "::1", not "0:0:0:0:0:0:0:1".
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                  sizeof text);
    return text;
}

}  // namespace

bool CutConnection(const std::string& peerAddress, int peerPort, int localPort)
{
    for (int fd : OpenDescriptors())
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // This fails for files, pipes and listening sockets, which are passed over.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            PortOf(peer) != peerPort || AddressOf(peer) != peerAddress)
            continue;
        sockaddr_storage local{};
        // The call above overwrote the length with the size of the peer's address, so it is set
        // back to the full buffer.
        length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            PortOf(local) != localPort)
            continue;
        return shutdown(fd, SHUT_RDWR) == 0;
    }
    return false;
}
