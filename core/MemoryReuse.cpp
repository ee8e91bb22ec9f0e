#include "core/MemoryReuse.h"

#include <QtGlobal>

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace {

// Asks for huge pages behind the whole 2 MiB pages of a block; only a hint.
void adviseHugePages(const void *data, qsizetype bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + static_cast<std::uintptr_t>(bytes)) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

} // namespace

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Every thread allocates from the one heap set up below. Otherwise each worker thread gets
    // an arena of its own, mapped in small pages: the offline cache read, the merge and the
    // search index of a 100,000-repeater list, all done on workers, then fault in tens of
    // thousands of pages one by one, which costs more than the work itself.
    mallopt(M_ARENA_MAX, 1);
    // Blocks up to 32 MiB (the most the C library allows here) come from the heap, where
    // they are reused after being freed, rather than from fresh mappings each time.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Up to 512 MiB of freed memory at the top of the heap stays with the process.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    // The heap's first step is made now, large enough for a repeater list and everything
    // built from it, so that it can be backed by huge pages: one fault then fills 2 MiB
    // instead of 4 KiB. It is address space only until touched. Later steps take 64 MiB.
    constexpr qsizetype kFirstStep = 256 * 1024 * 1024;
    constexpr qsizetype kStep = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, int(kFirstStep));
    auto *const before = static_cast<char *>(sbrk(0));
    if (void *block = malloc(1024 * 1024)) {
        auto *const after = static_cast<char *>(sbrk(0));
        free(block);
        if (before != reinterpret_cast<char *>(-1) && after > before)
            adviseHugePages(before, after - before);
    }
    mallopt(M_TOP_PAD, int(kStep));
#endif
}
