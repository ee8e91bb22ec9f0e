/*
 * Defines the interface's virtual destructor, so deleting through a base pointer reaches the
 * implementation.
 */
#include "platform/CrashReporter.h"

CrashReporter::~CrashReporter() = default;
