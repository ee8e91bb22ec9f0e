#pragma once

#include "platform/CrashReportOptions.h"

// The crash and error reporting client as the program sees it. Started once, before any
// window exists.
class CrashReporter
{
public:
    virtual ~CrashReporter();

    // Arms the client. Without an endpoint this does nothing at all.
    virtual void start(const CrashReportOptions &options) = 0;
    // Sends the report an earlier run left behind, once, and deletes it; needs an event loop.
    // Without an endpoint the report stays where it is and nothing is sent.
    virtual void sendPendingReport() = 0;
};
