#include "Roster.h"
#include "Entry.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

static const BRoster sRoster;
const BRoster* be_roster = &sRoster;

status_t BRoster::Launch(const entry_ref* ref, const BMessage*, team_id* team) const
{
    if (ref == nullptr || !ref->IsSet())
        return B_BAD_VALUE;
    // An argument vector, never a shell: the path is data, whatever it holds.
    std::string path = ref->path();
    char opener[] = "xdg-open";
    char* argv[] = {opener, path.data(), nullptr};
    pid_t pid = -1;
    int error = posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
    if (error != 0)
        return status_from_errno(error);
    if (team)
        *team = static_cast<team_id>(pid);
    // Nobody else waits for the opener: reap it so it leaves no zombie.
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return B_OK;
}
