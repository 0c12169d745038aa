// pelkorin-history's request to end and its reading of the journal.
#include "Command.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

void warn(const std::string& text)
{
    fprintf(stderr, "pelkorin-history: %s\n", text.c_str());
}

// #pragma mark - A request to end

// A request to end (SIGTERM at logout, SIGINT, SIGHUP) is taken between two
// files: the file in hand is given back whole and its outcome recorded.
volatile sig_atomic_t sStop = 0;

void take_stop(int signal)
{
    sStop = signal;
}

void hold_stops()
{
    struct sigaction action = {};
    action.sa_handler = take_stop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait for a lock ends at once.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// Ends the program as the request would have.
[[noreturn]] void end_as_asked()
{
    int signal = sStop;
    fflush(stdout);
    ::signal(signal, SIG_DFL);
    raise(signal);
    _exit(128 + signal);
}

// The undo is over: a request that came meanwhile ends the program now, and
// one that comes later (while a notification waits) ends it at once.
void release_stops()
{
    if (sStop != 0)
        end_as_asked();
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::signal(signal, SIG_DFL);
}

// #pragma mark - The journal

// Reads the journal; false (with the reason printed) when there is none.
bool load(Journal* j, Depth depth)
{
    j->folder = journal::default_folder();
    std::string error;
    std::vector<std::string> warnings;
    bool ok = journal::read_actions(j->folder, &j->actions, &error, &warnings, depth);
    for (const std::string& w : warnings)
        warn(shown(w));
    if (!ok) {
        warn(shown(error));
        return false;
    }
    // An undo that is itself undone (redone) no longer counts, nor one that
    // gave no file back.
    for (auto it = j->actions.rbegin(); it != j->actions.rend(); ++it) {
        if (it->undoes != 0 && it->file_count > 0 && j->undone_by.count(it->id) == 0 &&
            j->undone_by.count(it->undoes) == 0)
            j->undone_by[it->undoes] = it->id;
    }
    return true;
}

// An undo cut short: the next undo finishes it.
bool unfinished_undo(const Journal& j, const Action& a)
{
    auto by = j.undone_by.find(a.undoes);
    return a.undoes != 0 && !a.ended && by != j.undone_by.end() && by->second == a.id;
}

// The action an undo partly undid, when it was cut short.
const Action* by_id(const Journal& j, uint64_t id)
{
    for (const Action& a : j.actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

const Action* find(const Journal& j, const char* text)
{
    // Whole positive numbers, as the files are named: no sign, no spaces.
    size_t digits = strspn(text, "0123456789");
    if (text[0] == '\0' || text[digits] != '\0' || text[0] == '0' || digits > 18) {
        warn(shown(text) + ": not an action number (actions are numbered 1, 2, 3, ...; "
                           "pelkorin-history list shows them)");
        return nullptr;
    }
    uint64_t id = strtoull(text, nullptr, 10);
    if (const Action* a = by_id(j, id))
        return a;
    warn("no action " + std::to_string(id) + " in " + shown(j.folder));
    return nullptr;
}
