#pragma once

// Counts the heap allocations of the threads that ask for it: this test program replaces the global
// operator new.

namespace EngineTesting
{

/** From now on, allocations on the calling thread are counted. */
void CountAllocationsOnThisThread();

/** The allocations counted so far on every thread that asked. */
long CountedAllocations();

} // namespace EngineTesting
