#pragma once
#include <chrono>
#include <functional>

// Runs `ready` on the GUI thread, from the toolkit's own main loop, each
// time `fd` becomes readable; until `ready` returns false. POSIX only:
// Windows has no descriptors to wait on in the main loop.
void WatchReadable(int fd, std::function<bool()> ready);

// Runs `again` on the GUI thread every `interval` until it returns false.
void RunEvery(std::chrono::milliseconds interval, std::function<bool()> again);

// True while the caller runs inside a loop that another loop's handler
// started: an open popup menu or a modal dialog, which each run the loop
// until they close. Whatever that handler still has to do after its loop
// ends needs the objects it started from.
bool InsideNestedLoop();

// Marks, for as long as it lives, a loop of the platform's own that
// InsideNestedLoop cannot see by itself: Windows runs a popup menu's loop
// outside the toolkit's, and the menu's choice is handled after that loop
// has ended but before the tray icon that showed it is done with it. Where
// the main loop sees every loop (GLib's depth), a mark changes nothing.
class NestedLoopMark
{
public:
    NestedLoopMark();
    ~NestedLoopMark();
    NestedLoopMark(const NestedLoopMark&) = delete;
    NestedLoopMark& operator=(const NestedLoopMark&) = delete;
};
