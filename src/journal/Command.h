// Inside pelkorin-history: what its commands share (the journal as read,
// a request to end, the undo of one file), between main.cpp, Command.cpp
// (the request to end, reading the journal), ListShow.cpp (list, show),
// UndoFile.cpp (one file given back) and Undo.cpp (an action undone).
#pragma once

#include "Journal.h"
#include "Shown.h"

#include <csignal>
#include <map>
#include <string>
#include <vector>

using journal::Action;
using journal::Depth;
using journal::File;
using journal::FileBefore;

using ull = unsigned long long;

// A line on standard error, after the program's name.
void warn(const std::string& text);

// #pragma mark - A request to end

// A request to end (SIGTERM at logout, SIGINT, SIGHUP) is taken between two
// files: the file in hand is given back whole and its outcome recorded.
extern volatile sig_atomic_t sStop;
void hold_stops();
// Ends the program as the request would have.
[[noreturn]] void end_as_asked();
// The undo is over: a request that came meanwhile ends the program now, and
// one that comes later (while a notification waits) ends it at once.
void release_stops();

// #pragma mark - The journal

struct Journal {
    std::string folder;
    std::vector<Action> actions; // oldest first
    std::map<uint64_t, uint64_t> undone_by;
};

// Reads the journal; false (with the reason printed) when there is none.
bool load(Journal* j, Depth depth);
// An undo cut short: the next undo finishes it.
bool unfinished_undo(const Journal& j, const Action& a);
// The action numbered `id`, or null.
const Action* by_id(const Journal& j, uint64_t id);
// The action `text` names, or null with why told.
const Action* find(const Journal& j, const char* text);

// #pragma mark - The commands

int list(bool failures);
int show(const char* id);
// Undoes `id` (or the newest save); with `toNotify`, tells the desktop and,
// where its notifications take actions, offers the redo.
int undo_and_notify(const char* id, bool toNotify);

// #pragma mark - One file's undo

// The undo's own action, begun at its first change: an undo that changes
// nothing leaves none.
struct Recorder {
    journal::Writer writer;
    std::string folder;
    std::string what;
    uint64_t undoes = 0;
    bool tried = false;

    bool Ready()
    {
        if (!writer.IsOpen() && !tried)
            writer.Begin(folder, what, undoes);
        tried = true;
        return writer.IsOpen();
    }
};

enum class Outcome { kGiven, kAsBefore, kLeft, kStopped, kNoJournal };

// Whether `f`'s save failed whole, leaving nothing of the action in it.
bool nothing_written(const File& f);
// Gives one file back what `f` replaced; the change is recorded before it
// is made. `why` says why a file was left alone, or the journal's error.
Outcome undo_file(const File& f, Recorder& recorder, std::string* why);
