#include "core/MemoryReuse.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the most the C library allows here) come from the heap, where
    // they are reused after being freed, rather than from fresh mappings each time.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Up to 512 MiB of freed memory at the top of the heap stays with the process.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}
