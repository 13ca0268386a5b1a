#pragma once
#include <chrono>
#include <functional>

// Runs `ready` on the GUI thread, from the toolkit's own main loop, each
// time `fd` becomes readable; until `ready` returns false.
void WatchReadable(int fd, std::function<bool()> ready);

// Runs `again` on the GUI thread every `interval` until it returns false.
void RunEvery(std::chrono::milliseconds interval, std::function<bool()> again);

// True while the caller runs inside a loop that another loop's handler
// started: an open popup menu or a modal dialog, which each run the loop
// until they close. Whatever that handler still has to do after its loop
// ends needs the objects it started from.
bool InsideNestedLoop();
