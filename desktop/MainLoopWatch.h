#pragma once
#include <functional>

// Runs `ready` on the GUI thread, from the toolkit's own main loop, each
// time `fd` becomes readable; until `ready` returns false.
void WatchReadable(int fd, std::function<bool()> ready);
