// What pelkorin-history costs in memory on a full journal: `list` with
// ACTIONS actions of FILES files each kept, and `undo` of the newest of
// them, against `undo` of the same action when it is the only one kept.
// The actions are written with the journal's own writer (a record as an
// ALL copy of Year makes, the tag's two blocks and one attribute); the
// files they name do not exist, so the undo reads its whole action and
// names each file (standard error goes to /dev/null) without changing one.
//
//   history_bench [--files N] [--actions K]
//
// Prints peak resident sizes (getrusage of the finished child) in MiB.
#include "Journal.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write_action(const std::string& folder, size_t files)
{
    journal::Writer w;
    if (!w.Begin(folder, "ALL copy of Year to the right", 0, journal::Bound{1000, ~0ull})) {
        fprintf(stderr, "history_bench: %s\n", w.Error().c_str());
        exit(1);
    }
    for (size_t i = 0; i < files; i++) {
        journal::FileBefore b;
        b.path = folder + "/../music/Some Artist/Some Album/" + std::to_string(i) + " A Song.mp3";
        b.device = 1;
        b.inode = i + 1;
        b.size = 4 << 20;
        b.writes_block = b.had_tag = true;
        b.old_block = "TAG" + std::string(journal::kBlockSize - 3, 'o');
        b.new_block = "TAG" + std::string(journal::kBlockSize - 3, 'n');
        journal::AttrChange year;
        year.key = "user.Year";
        year.had_old = true;
        year.old_value = std::string("CSTR1998\0", 9);
        year.new_value = std::string("CSTR1999\0", 9);
        b.attrs.push_back(year);
        w.Before(b);
        w.After({});
    }
    w.End();
}

// Runs pelkorin-history with `args`; its peak resident size in MiB.
double peak_mib(const std::string& state, const char* command, const char* arg)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string program = PELKORIN_BUILD_DIR "/pelkorin-history";
        execl(program.c_str(), program.c_str(), command, arg, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    size_t files = 100000, actions = 6;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--files") == 0)
            files = strtoull(argv[i + 1], nullptr, 10);
        else if (strcmp(argv[i], "--actions") == 0)
            actions = strtoull(argv[i + 1], nullptr, 10);
    }
    test::TempDir many, one;
    std::string manyFolder = many.file("state") + "/pelkorin";
    for (size_t i = 0; i < actions; i++)
        write_action(manyFolder, files);
    write_action(one.file("state") + "/pelkorin", files);

    printf("%zu actions of %zu files kept:\n", actions, files);
    printf("  list             %8.1f MiB\n", peak_mib(many.file("state"), "list", nullptr));
    printf("  list --failures  %8.1f MiB\n", peak_mib(many.file("state"), "list", "--failures"));
    printf("  undo             %8.1f MiB\n", peak_mib(many.file("state"), "undo", nullptr));
    printf("1 action of %zu files kept:\n", files);
    printf("  undo             %8.1f MiB\n", peak_mib(one.file("state"), "undo", nullptr));
    return 0;
}
