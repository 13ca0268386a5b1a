#include "MainLoopWatch.h"

#include <glib-unix.h>

namespace
{

gboolean OnReadable(gint, GIOCondition, gpointer data)
{
    const auto* ready = static_cast<std::function<bool()>*>(data);
    return (*ready)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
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
