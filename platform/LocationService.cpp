/*
 * Keeps the destructor's body out of the header; subclasses supply the permission and position
 * requests.
 */
#include "platform/LocationService.h"

LocationService::~LocationService() = default;
