// The roster: starting applications.
#pragma once

#include "SupportDefs.h"

class BMessage;
struct entry_ref;

class BRoster {
public:
    // Opens the file with the desktop's preferred application ("xdg-open",
    // found on PATH, given the path as its one argument; no shell). B_OK when
    // the opener could be started.
    status_t Launch(const entry_ref* ref, const BMessage* initialMessage = nullptr,
                    team_id* team = nullptr) const;
};

extern const BRoster* be_roster;
