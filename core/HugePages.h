#pragma once

#include <QtGlobal>

// Asks the system to back a large block that is about to be filled with huge pages where
// it supports that (Linux, transparent huge pages on request). Filling fresh memory costs
// one page fault per page; with 2 MiB pages that is a few dozen faults for the lists and
// documents of the repeater formats instead of thousands. Does nothing for small blocks or
// where the system has no such request.
void adviseHugePages(const void *data, qsizetype bytes);

// The same for the whole heap the calling thread allocates from, when that is one of the
// heaps the C library keeps for threads other than the main one. Such a heap is new to the
// process when a pool thread first reads a large list, and the small texts of its records
// fill it page by page. Does nothing on the main heap.
void adviseHugePagesForThreadHeap();
