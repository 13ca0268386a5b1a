#pragma once

namespace testsupport
{

// A port on the loopback address that nothing uses this moment, for a
// socket of `type` (SOCK_DGRAM, SOCK_STREAM). Another process may still
// take it before the test does; the kernel's choice makes that rare.
int FreeLoopbackPort(int type);

}  // namespace testsupport
