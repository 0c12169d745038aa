// pelkorin-history undo: an action's files given back, an undo cut short
// finished, and what it tells.
#include "Command.h"
#include "Notify.h"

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

namespace {

// What an undo did, for its messages and its notification.
struct Result {
    int status = 1;
    std::string summary;
    std::string body;
    uint64_t redo = 0; // the action that redoes it, when it gave files back
};

// A few of `paths` by their names, or how many past a few.
std::string some_names(const std::vector<std::string>& paths)
{
    const size_t kFew = 4;
    std::string text;
    if (paths.size() > kFew)
        return std::to_string(paths.size()) + " files";
    for (size_t i = 0; i < paths.size(); i++) {
        size_t slash = paths[i].rfind('/');
        text += (i == 0                  ? ""
                 : i + 1 == paths.size() ? " and "
                                         : ", ") +
                shown(slash == std::string::npos ? paths[i] : paths[i].substr(slash + 1));
    }
    return text;
}

// What an undo found, file by file.
struct Tally {
    std::map<std::string, std::string> left; // a file left alone, and why
    std::set<std::string> given, before, asBefore;
    bool stopped = false;
    std::string journalError;
};

// Of each file the unfinished undo `unfinished` reached: how many of its
// records it gave back whole (the rest may be anywhere between). The
// recorder goes on in that undo's action. False, with the result told,
// when it cannot.
bool reached_by(const Journal& j, const Action& unfinished, Recorder& recorder,
                std::map<std::string, std::pair<size_t, bool>>* reached, Result* result)
{
    Action outcomes;
    std::string error;
    if (!journal::read_action(unfinished.path, &outcomes, &error, Depth::kOutcomes) ||
        !recorder.writer.Continue(j.folder, unfinished.id)) {
        error = error.empty() ? recorder.writer.Error() : error;
        warn("cannot finish undo " + std::to_string(unfinished.id) + ": " + shown(error));
        result->body = shown(error);
        return false;
    }
    for (const File& f : outcomes.files) {
        auto& [given, touched] = (*reached)[f.before.path];
        touched = true;
        if (f.done && f.after.failures.empty())
            given++;
    }
    return true;
}

// Gives back each file of `whole`, newest record first, into `t`.
void give_back_files(const Action& whole, Recorder& recorder,
                     std::map<std::string, std::pair<size_t, bool>>& reached, Tally* t)
{
    // Newest first: each record finds the file as the next one left it.
    for (auto it = whole.files.rbegin(); it != whole.files.rend() && t->journalError.empty();
         ++it) {
        const std::string& path = it->before.path;
        // A file that could not be opened was only named, for its failures.
        bool wrote =
            it->before.writes_block || it->before.removes_block || !it->before.attrs.empty();
        if (t->left.count(path) != 0 || !wrote)
            continue;
        if (sStop != 0) {
            t->stopped = true;
            break;
        }
        File f = *it;
        auto at = reached.find(path);
        if (at != reached.end()) {
            if (at->second.first > 0) {
                at->second.first--;
                t->before.insert(path);
                continue;
            }
            f.done = false;
        }
        // Its save failed whole: nothing of the action is in it.
        if (nothing_written(f)) {
            t->asBefore.insert(path);
            continue;
        }
        std::string why;
        switch (undo_file(f, recorder, &why)) {
        case Outcome::kGiven:
            t->given.insert(path);
            break;
        case Outcome::kAsBefore:
            // One the unfinished undo reached was given back by it.
            (at != reached.end() ? t->before : t->asBefore).insert(path);
            break;
        case Outcome::kLeft:
            t->left[path] = why;
            break;
        case Outcome::kStopped:
            t->stopped = true;
            break;
        case Outcome::kNoJournal:
            t->journalError = why;
            break;
        }
        if (t->stopped)
            break;
    }
}

// Says what the undo of `target` did, on standard output and in `result`.
void tell(const Action& target, const Action* unfinished, uint64_t redo, const Tally& t,
          const std::vector<std::string>& leftPaths, Result* result)
{
    const std::set<std::string>& given = t.given;
    const std::set<std::string>& before = t.before;
    const std::set<std::string>& asBefore = t.asBefore;
    const std::map<std::string, std::string>& left = t.left;
    std::string what = shown(target.what);
    std::string counts = std::to_string(given.size()) + " file" + (given.size() == 1 ? "" : "s") +
                         " given back, " + std::to_string(left.size()) + " left alone";
    if (!before.empty())
        counts += ", " + std::to_string(before.size()) + " given back before it was interrupted";
    if (!asBefore.empty())
        counts += ", " + std::to_string(asBefore.size()) + " it had not changed";
    std::string line;
    if (unfinished != nullptr)
        line = "finished undo " + std::to_string(unfinished->id) + " of " +
               std::to_string(target.id) + " (" + what + "): " + counts + "; undo " +
               std::to_string(unfinished->id) + " redoes it";
    else if (redo != 0)
        line = "undid " + std::to_string(target.id) + " (" + what + "): " + counts + "; undo " +
               std::to_string(redo) + " redoes it";
    else
        line = "undid nothing of " + std::to_string(target.id) + " (" + what + "): " + counts;
    printf("%s\n", line.c_str());
    if (!target.damage.empty() || !target.ended)
        printf("(action %llu was interrupted; its last file was taken as found)\n",
               static_cast<ull>(target.id));

    std::vector<std::string> givenPaths(given.begin(), given.end());
    result->status = left.empty() ? 0 : 1;
    result->redo = unfinished != nullptr ? unfinished->id : redo;
    if (!given.empty() || !before.empty())
        result->summary = left.empty() ? "Pelkorin: undone" : "Pelkorin: not all undone";
    else
        result->summary =
            left.empty() ? "Pelkorin: nothing to give back" : "Pelkorin: nothing undone";
    result->body = what + ": ";
    if (!given.empty())
        result->body += some_names(givenPaths) + " given back. ";
    if (!before.empty())
        result->body += std::to_string(before.size()) + " given back before. ";
    if (!left.empty()) {
        result->body += some_names(leftPaths) + " left alone";
        if (left.size() == 1)
            result->body += " (" + shown(left.begin()->second) + ")";
        result->body += ". ";
    }
    if (given.empty() && before.empty() && left.empty())
        result->body += "no file had been changed. ";
    if (result->body.back() == ' ')
        result->body.pop_back();
}

// Gives `target`'s files back; with `unfinished`, finishes that undo of
// it, which a kill or a request to end cut short: the files it gave back
// are not touched again.
Result undo_action(const Journal& j, const Action& target, const Action* unfinished)
{
    Result result;
    result.summary = "Pelkorin: not undone";
    Action whole;
    std::string error;
    if (!journal::read_action(target.path, &whole, &error)) {
        warn(shown(error));
        result.body = shown(error);
        return result;
    }
    Recorder recorder;
    recorder.folder = j.folder;
    recorder.what = "Undo of " + std::to_string(target.id);
    recorder.undoes = target.id;
    std::map<std::string, std::pair<size_t, bool>> reached;
    if (unfinished != nullptr && !reached_by(j, *unfinished, recorder, &reached, &result))
        return result;

    Tally t;
    give_back_files(whole, recorder, reached, &t);
    journal::Writer& w = recorder.writer;
    std::vector<std::string> leftPaths;
    for (const auto& [path, why] : t.left) {
        t.given.erase(path);
        t.asBefore.erase(path);
        warn(shown(path) + ": " + shown(why) + "; left alone");
        leftPaths.push_back(path);
    }
    for (const std::string& path : t.given)
        t.asBefore.erase(path);
    if (t.stopped) {
        // Unfinished, as a kill would leave it, with the file in hand's
        // outcome: the next undo finishes it.
        w.Sync();
        fprintf(stderr,
                "pelkorin-history: asked to end (%s): %zu file%s given back; "
                "pelkorin-history undo finishes the undo\n",
                strsignal(sStop), t.given.size(), t.given.size() == 1 ? "" : "s");
        end_as_asked();
    }
    if (!t.journalError.empty()) {
        warn("cannot record the undo: " + shown(t.journalError));
        w.Sync();
        result.body = "The journal cannot be written: " + shown(t.journalError);
        return result;
    }
    uint64_t redo = w.IsOpen() ? w.Id() : 0;
    w.End();
    tell(target, unfinished, redo, t, leftPaths, &result);
    return result;
}

// Two undos at once take turns: each holds the folder's lock from reading
// the journal to its last record.
int lock_folder(const std::string& folder, Result* result)
{
    std::string error;
    int fd = journal::open_folder(folder, &error);
    if (fd < 0) {
        // No journal yet: nothing was ever saved.
        if (errno == ENOENT)
            result->summary = "Pelkorin: nothing to undo";
        warn(shown(error));
        result->body = shown(error);
        return -1;
    }
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR || sStop != 0) {
            close(fd);
            if (sStop != 0)
                end_as_asked();
            return -1;
        }
    }
    return fd;
}

Result undo(const char* id)
{
    Result result;
    result.summary = "Pelkorin: not undone";
    hold_stops();
    int locked = lock_folder(journal::default_folder(), &result);
    if (locked < 0)
        return result;
    Journal j;
    if (!load(&j, Depth::kSummary)) {
        close(locked);
        return result;
    }
    const Action* target = nullptr;
    const Action* unfinished = nullptr;
    if (id != nullptr) {
        target = find(j, id);
        auto by = target != nullptr ? j.undone_by.find(target->id) : j.undone_by.end();
        if (by != j.undone_by.end()) {
            const Action* undo = by_id(j, by->second);
            if (undo != nullptr && unfinished_undo(j, *undo)) {
                unfinished = undo;
            } else {
                warn("action " + std::to_string(target->id) + " was undone by " +
                     std::to_string(by->second) + "; undo " + std::to_string(by->second) +
                     " to redo it");
                result.body = "Action " + std::to_string(target->id) + " was undone already.";
                target = nullptr;
            }
        }
    } else {
        // The newest save not yet undone, or the newest undo cut short; an
        // undo is redone only by its number.
        for (auto it = j.actions.rbegin(); it != j.actions.rend() && target == nullptr; ++it) {
            if (unfinished_undo(j, *it)) {
                // One whose action is no longer kept cannot be finished,
                // and does not stand in the way of the saves before it.
                target = by_id(j, it->undoes);
                unfinished = target != nullptr ? &*it : nullptr;
                if (target == nullptr)
                    warn("undo " + std::to_string(it->id) + " cannot be finished: action " +
                         std::to_string(it->undoes) + " is no longer kept");
            } else if (it->undoes == 0 && j.undone_by.count(it->id) == 0) {
                target = &*it;
            }
        }
        if (target == nullptr) {
            warn("nothing to undo");
            result.summary = "Pelkorin: nothing to undo";
            result.body = "No save of Pelkorin is waiting to be undone.";
        }
    }
    const Action* busy = unfinished != nullptr ? unfinished : target;
    if (busy != nullptr && busy->running) {
        warn("action " + std::to_string(busy->id) + " is still being written (process " +
             std::to_string(busy->pid) + ")");
        result.body = "Action " + std::to_string(busy->id) + " is still being written.";
        target = nullptr;
    }
    if (target != nullptr)
        result = undo_action(j, *target, unfinished);
    close(locked);
    return result;
}

// Undoes `id` (or the newest save); with `toNotify`, tells the desktop and,
// where its notifications take actions, offers the redo.
} // namespace

int undo_and_notify(const char* id, bool toNotify)
{
    Result result = undo(id);
    release_stops();
    fflush(stdout);
    // The redo's own notification offers nothing more.
    if (toNotify && notify(result.summary, result.body, result.redo != 0 ? "Redo" : nullptr)) {
        Result redone = undo(std::to_string(result.redo).c_str());
        release_stops();
        fflush(stdout);
        notify(redone.summary == "Pelkorin: undone" ? "Pelkorin: redone" : redone.summary,
               redone.body, nullptr);
        return redone.status;
    }
    return result.status;
}
