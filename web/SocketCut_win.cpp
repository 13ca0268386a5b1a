#include "web/SocketCut.h"

// Windows lists no process's sockets by their ends, and resetting a
// connection from outside (SetTcpEntry) needs an administrator. A page
// that stopped answering is closed with the closing handshake only, and
// its thread comes back when the peer's side ends.
bool CutConnection(const std::string&, int, int)
{
    return false;
}
