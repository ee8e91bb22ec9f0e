#include "core/HugePages.h"

#include <cstdint>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <cstdlib>
#include <unistd.h>
#endif

void adviseHugePages(const void *data, qsizetype bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    if (bytes < qsizetype(2 * kHugePage))
        return;
    // Only whole huge pages inside the block; the advice is a hint, so failure is ignored.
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

void adviseHugePagesForThreadHeap()
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE) && defined(__GLIBC__) && QT_POINTER_SIZE == 8
    // The main heap lies below the program break; the C library maps each heap of the other
    // threads elsewhere, as one mapping of 64 MiB aligned to its size.
    constexpr std::uintptr_t kHeapSize = 64 * 1024 * 1024;
    void *const probe = std::malloc(64);
    const auto address = reinterpret_cast<std::uintptr_t>(probe);
    std::free(probe);
    const auto programBreak = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (address == 0 || address < programBreak)
        return;
    madvise(reinterpret_cast<void *>(address & ~(kHeapSize - 1)), kHeapSize, MADV_HUGEPAGE);
#endif
}
