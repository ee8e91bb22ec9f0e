#include "core/MemoryReuse.h"

#include "core/HugePages.h"

#include <QtGlobal>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Blocks up to 32 MiB (the most the C library allows here) come from the heap, where
    // they are reused after being freed, rather than from fresh mappings each time.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Up to 512 MiB of freed memory at the top of the heap stays with the process.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    // The heap grows 64 MiB at a time, and the first such step is made now so that it can
    // be backed by huge pages: one fault then fills 2 MiB instead of 4 KiB, and the
    // hundreds of thousands of small texts of a repeater list are allocated there.
    constexpr qsizetype kStep = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, int(kStep));
    auto *const before = static_cast<char *>(sbrk(0));
    if (void *block = malloc(1024 * 1024)) {
        auto *const after = static_cast<char *>(sbrk(0));
        free(block);
        if (before != reinterpret_cast<char *>(-1) && after > before)
            adviseHugePages(before, after - before);
    }
#endif
}
