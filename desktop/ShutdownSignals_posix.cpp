/*
 * One non-blocking pipe, made by the first install and kept open from then on, carries signals as
 * single bytes from the handler to TakeShutdownSignal.
 */
#include "desktop/ShutdownSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace
{

int g_signalPipe[2] = {-1, -1};

void OnShutdownSignal(int signal)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a full pipe already holds a request to shut down.
    (void)!write(g_signalPipe[1], &number, 1);
    errno = saved;
}

}  // namespace

bool InstallShutdownSignals()
{
    if (g_signalPipe[0] >= 0)
        return true;
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool installed = true;
    // sigaction stands before the && so that one failure does not skip the signals after it.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        installed = sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

int ShutdownSignalFd()
{
    return g_signalPipe[0];
}

int TakeShutdownSignal()
{
    unsigned char number = 0;
    // On an empty pipe read returns -1 at once, which gives 0.
    return read(g_signalPipe[0], &number, 1) == 1 ? number : 0;
}
