#include "desktop/FreeMemory.h"

#include <malloc.h>

void ReturnFreeMemory()
{
    // Trims every arena, not only the main one.
    malloc_trim(0);
}
