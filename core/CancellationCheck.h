#pragma once

#include <functional>

// Asked now and then by long computations on background threads: true means the result is
// no longer wanted and the computation should stop. An empty check never cancels.
using CancellationCheck = std::function<bool()>;

inline bool cancellationRequested(const CancellationCheck &check)
{
    return check && check();
}
