// Desktop notifications: a short message the desktop shows beside the
// windows, for what a user should know without a terminal.
#pragma once

#include "SupportDefs.h"

class BNotification {
public:
    // Hands the notification to the session's notification service
    // (org.freedesktop.Notifications, through GIO) on a thread of the kit's:
    // the caller never waits for the bus, nor for the user. Where there is
    // no session bus or no service, nothing is shown. The program's end
    // waits briefly for notifications still on their way.
    static void Send(const char* summary, const char* body);
};
