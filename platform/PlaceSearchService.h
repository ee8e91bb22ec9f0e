#pragma once

#include "platform/PlaceSearchAnswer.h"
#include "platform/PlaceSearchRegion.h"

#include <QCoroTask>
#include <QString>

#include <memory>

class CancelToken;

// Finds places by free text. Main thread only; search() completes on that thread from the event
// loop. One search runs at a time: starting another cancels the one under way.
class PlaceSearchService
{
public:
    virtual ~PlaceSearchService();

    // Cancelling `cancel` stops the search; its answer then has `cancelled` set.
    virtual QCoro::Task<PlaceSearchAnswer> search(QString text, PlaceSearchRegion region,
                                                  std::shared_ptr<CancelToken> cancel) = 0;
};
