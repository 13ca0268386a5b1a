#pragma once

// Gives memory the program freed back to the system. The allocator keeps
// what a flood of input took (in every thread's arena) for reuse; a
// program that runs for days should not keep its largest moment for good.
void ReturnFreeMemory();
