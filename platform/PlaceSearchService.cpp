/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "platform/PlaceSearchService.h"

PlaceSearchService::~PlaceSearchService() = default;
