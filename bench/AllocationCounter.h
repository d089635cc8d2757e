// Counts the program's heap allocations, so a benchmark can show that a loop makes none.

#pragma once

/** The number of heap allocations since the program started: every call of malloc, calloc, realloc
    and the aligned forms, and so every operator new. Under a sanitizer, which owns malloc, only the
    operator new calls.
*/
long AllocationCount();
