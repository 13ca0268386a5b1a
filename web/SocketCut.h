#pragma once

#include <string>

// Ends a TCP connection of this process at once, found by its ends: the
// peer's numeric address and port, and the local port. The server library
// has no way to end a WebSocket it is reading from another thread, and it
// waits for the rest of a frame for as long as the sender keeps the
// connection open; a page that stopped answering is cut here instead, so
// that its thread comes back. The connection is shut down, not closed:
// the library still owns the socket and closes it itself. Whether one was
// found and shut down.
bool CutConnection(const std::string& peerAddress, int peerPort, int localPort);
