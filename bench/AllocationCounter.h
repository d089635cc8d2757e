// Counts the program's heap allocations, so a benchmark can show that a loop makes none.

#pragma once

/** The number of allocations through operator new since the program started. */
long AllocationCount();
