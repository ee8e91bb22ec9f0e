#pragma once

#include <QtGlobal>

// Asks the system to back a large block that is about to be filled with huge pages where
// it supports that (Linux, transparent huge pages on request). Filling fresh memory costs
// one page fault per page; with 2 MiB pages that is a few dozen faults for the lists and
// documents of the repeater formats instead of thousands. Does nothing for small blocks or
// where the system has no such request.
void adviseHugePages(const void *data, qsizetype bytes);
