#include "desktop/MainLoopWatch.h"

#include <glib-unix.h>

namespace
{

gboolean OnReadable(gint, GIOCondition, gpointer data)
{
    const auto* ready = static_cast<std::function<bool()>*>(data);
    return (*ready)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean OnTimeout(gpointer data)
{
    const auto* again = static_cast<std::function<bool()>*>(data);
    return (*again)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void Forget(gpointer data)
{
    delete static_cast<std::function<bool()>*>(data);
}

}  // namespace

void WatchReadable(int fd, std::function<bool()> ready)
{
    // The toolkit's loop here is GLib's default context.
    g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, OnReadable,
                       new std::function<bool()>(std::move(ready)), Forget);
}

void RunEvery(std::chrono::milliseconds interval, std::function<bool()> again)
{
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), OnTimeout,
                       new std::function<bool()>(std::move(again)), Forget);
}

bool InsideNestedLoop()
{
    // The main loop's own sources run at depth 1. A popup menu or a modal
    // dialog iterates the same context from inside one of them, so what
    // they dispatch runs one level deeper.
    return g_main_depth() > 1;
}
