// The roster: starting applications.
#pragma once

#include "SupportDefs.h"

class BMessage;
struct entry_ref;

class BRoster {
public:
    // Opens the file with the preferred application for its type (its
    // "BEOS:TYPE", else what the desktop's MIME database says) by the
    // desktop's rules: the user's default, else the next application
    // registered for the type, never this program itself. With none, beeps
    // and returns B_NAME_NOT_FOUND; B_OK when the application was started.
    status_t Launch(const entry_ref* ref, const BMessage* initialMessage = nullptr,
                    team_id* team = nullptr) const;
};

extern const BRoster* be_roster;
