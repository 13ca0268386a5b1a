#include "desktop/FreeMemory.h"

#include <malloc.h>

void ReturnFreeMemory()
{
    // The C runtime's heap gives its free blocks back to Windows.
    _heapmin();
}
