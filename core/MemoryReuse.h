#pragma once

// Keeps memory the program frees for its own later use instead of handing it back to the
// system at once, and takes large blocks from that reusable memory too. Lists of a hundred
// thousand repeaters are built and dropped again and again (every parse, merge, search and
// refresh); where the first touch of a page costs tens of microseconds, as on virtual
// machines, faulting the same memory back in costs more than the work done on it. For the
// same reason every thread allocates from the one heap, which is backed by huge pages.
// Call once, first thing in main(). Does nothing where the C library has no such settings.
void keepFreedMemoryForReuse();
