// Kit-internal: the handler cache, what the kit learnt of the files while a
// looper handles one message.
//
// It lasts from the start of the handling of one message (a Scope, opened
// by the looper) to the first time the thread waits for anything outside
// it: the user, the GUI thread or another thread (before_wait, Waiting.h).
// Within it, a file the kit opened is taken as it found it: a node set to
// the path a BFile opened shares the BFile's descriptor without looking the
// path up again, and the BFile's end is the one it learnt, moved by this
// process's own writes. A whole step of a batch (load, copy, save) is in one
// cache; a load and a later save are in two, and the save looks again.
//
// All of it is the calling thread's own.
#pragma once

#include "SupportDefs.h"

#include <string>

class HandlerCache {
public:
    // Opened by a looper's thread around the handling of one message or task.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // The current cache's number, unique in the process; 0 outside a
    // handler. What a node or a file learnt holds while the number it learnt
    // it under is the current one.
    static uint64 Current();
    // What the thread learnt no longer holds (it is about to wait, or a
    // rename made paths name other files): a new cache, if it had one.
    static void Forget();

    // The folder of the absolute `path` exists: an open of the path has
    // just succeeded, or the folder was looked at. Kept for the current
    // cache only, and only the last one, so that a batch through one folder
    // looks at it no more than its files are opened.
    static void SawFolderOf(const std::string& path);
    // Whether the folder of the absolute `path` is the last one seen in the
    // current cache.
    static bool FolderSeen(const std::string& path);
};

// Whether the calling thread is running a job of a work queue where it was
// handed (WorkQueue.h), as on one of the queue's threads: a file it takes
// from a look that was not checked it finds again by its path.
bool in_handed_job();
