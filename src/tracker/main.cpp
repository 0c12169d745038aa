// tracker-run: the file manager's side of the add-on protocol. It gives the
// selected files their types, loads the add-on and calls its process_refs on
// a thread of its own while the GUI runs on the main thread.
#include "FileList.h"
#include "Replay.h"
#include "Sniff.h"

#include <Application.h>
#include <Drop.h>
#include <Entry.h>
#include <Gui.h>
#include <Message.h>
#include <Node.h>
#include <OS.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

void usage()
{
    fprintf(stderr, "usage: tracker-run [--addon PATH] [--no-sniff] [--script FILE]\n"
                    "                   [--files-from LIST]... [FILE]...\n"
                    "LIST holds one path a line, or NUL-separated paths (find -print0); \"-\" is\n"
                    "standard input. Files from lists and arguments keep their order on the\n"
                    "command line.\n");
}

std::string default_addon(const char* argv0)
{
    // The add-on built or installed beside this program.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir;
    if (n > 0) {
        self[n] = '\0';
        dir = self;
    } else {
        dir = argv0;
    }
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    std::string beside = dir + "/Pelkorin.so";
    if (access(beside.c_str(), R_OK) == 0)
        return beside;
    return dir + "/" PELKORIN_INSTALLED_ADDON;
}

// A script is a few lines a user types; past this it is not one (a device
// such as /dev/zero would be read for ever).
constexpr std::streamsize kScriptLimit = 16 << 20;

// Reads the script at `path` into `text`; false with a message on failure.
bool read_script(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fprintf(stderr, "tracker-run: cannot read script %s\n", path.c_str());
        return false;
    }
    // Read a piece at a time: a buffer of the whole limit, made and cleared
    // for a script of a few lines, would cost more than the rest of a start.
    text->clear();
    char piece[65536];
    while (in && static_cast<std::streamsize>(text->size()) <= kScriptLimit) {
        in.read(piece, sizeof piece);
        text->append(piece, static_cast<size_t>(in.gcount()));
    }
    if (static_cast<std::streamsize>(text->size()) > kScriptLimit) {
        fprintf(stderr, "tracker-run: script %s is larger than 16 MiB\n", path.c_str());
        return false;
    }
    return true;
}

// Entries of the lists that name no file are told on standard error, one a
// line for the first hundred and then how many more, and left out: the
// editor would beep for each.
void leave_out_missing(std::vector<std::string>* files, const std::vector<bool>& listed)
{
    const size_t kNamed = 100;
    size_t missing = 0;
    size_t kept = 0;
    for (size_t i = 0; i < files->size(); i++) {
        struct stat st;
        if (listed[i] && lstat((*files)[i].c_str(), &st) != 0 && errno == ENOENT) {
            if (missing++ < kNamed)
                fprintf(stderr, "tracker-run: no such file: %s\n", (*files)[i].c_str());
            continue;
        }
        if (kept != i)
            (*files)[kept] = std::move((*files)[i]);
        kept++;
    }
    files->resize(kept);
    if (missing > kNamed)
        fprintf(stderr, "tracker-run: %zu more entries of the lists name no file\n",
                missing - kNamed);
}

} // namespace

int main(int argc, char** argv)
{
    std::string addon;
    std::string scriptPath;
    bool sniff = true;
    std::vector<std::string> files;
    std::vector<bool> listed; // which of `files` came from a list
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--addon" && i + 1 < argc) {
            addon = argv[++i];
        } else if (arg == "--script" && i + 1 < argc) {
            scriptPath = argv[++i];
        } else if (arg == "--files-from" && i + 1 < argc) {
            std::string error;
            if (!read_file_list(argv[++i], &files, &error)) {
                fprintf(stderr, "tracker-run: %s\n", error.c_str());
                return 2;
            }
            listed.resize(files.size(), true);
        } else if (arg == "--no-sniff") {
            sniff = false;
        } else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (arg == "--") {
            for (i++; i < argc; i++)
                files.push_back(argv[i]);
            listed.resize(files.size(), false);
        } else if (arg.size() > 1 && arg[0] == '-' && arg.rfind("--", 0) == 0) {
            usage();
            return 2;
        } else {
            files.push_back(arg);
            listed.resize(files.size(), false);
        }
    }
    if (addon.empty())
        addon = default_addon(argv[0]);

    std::vector<ReplayAction> actions;
    std::string scriptError;
    bool scriptOk = true;
    if (!scriptPath.empty()) {
        std::string text;
        if (!read_script(scriptPath, &text))
            return 2;
        scriptOk = parse_script(text, &actions, &scriptError);
        // A replay needs no desktop: without one it runs off screen.
        if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // One that cannot be read is told before anything starts.
    if (access(addon.c_str(), R_OK) != 0) {
        fprintf(stderr, "tracker-run: cannot load the add-on %s: %s\n", addon.c_str(),
                strerror(errno));
        return 2;
    }
    // The add-on loads, and the files are checked and become refs, on a
    // thread of their own while Qt starts on this one: neither needs the
    // other, and the two are most of the time to the first frame.
    process_refs_func processRefs = nullptr;
    std::string loadError;
    BMessage refs('RRCV');
    entry_ref folder;
    std::thread loader([&] {
        leave_out_missing(&files, listed);
        void* library = dlopen(addon.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            loadError = "cannot load the add-on " + addon + ": " + dlerror();
            return;
        }
        processRefs = reinterpret_cast<process_refs_func>(dlsym(library, "process_refs"));
        if (processRefs == nullptr) {
            loadError = addon + " has no process_refs";
            return;
        }
        for (const std::string& file : files) {
            entry_ref ref;
            if (get_ref_for_path(file.c_str(), &ref) == B_OK)
                refs.AddRef("refs", &ref);
        }
        get_ref_for_path(".", &folder);
    });

    // The trace reaches a terminal line by line. To a file or a pipe it is
    // buffered; the kit flushes it whenever a message has been handled.
    if (isatty(STDOUT_FILENO))
        setvbuf(stdout, nullptr, _IOLBF, 0);

    BApplication app("application/x-vnd.Pelkorin-tracker-run");
    // Files dropped on the window later are typed the same way.
    if (sniff)
        set_drop_hook([](const char* path) { ensure_type(path); });
    // While the add-on loads, so do the image plug-ins the first frame needs.
    load_image_plugins();
    loader.join();
    if (!loadError.empty()) {
        fprintf(stderr, "tracker-run: %s\n", loadError.c_str());
        return 2;
    }

    thread_id caller = spawn_thread([&] {
        // A file without a type gets one from its content when the add-on
        // first asks for it on this thread: one look at each typed file.
        if (sniff)
            set_thread_type_hook([](const char* path) { give_type(path); });
        processRefs(folder, &refs, nullptr);
        be_app->PostMessage(B_QUIT_REQUESTED);
        return 0;
    });
    int replayStatus = 0;
    bool replayDone = scriptPath.empty();
    std::mutex replayLock;
    std::condition_variable replayEnded;
    if (!scriptPath.empty()) {
        spawn_thread([&] {
            int status = run_replay(actions);
            if (!scriptOk) {
                fprintf(stderr, "tracker-run: %s\n", scriptError.c_str());
                status = 1;
            }
            std::lock_guard<std::mutex> guard(replayLock);
            replayStatus = status;
            replayDone = true;
            replayEnded.notify_all();
            return 0;
        });
    }
    app.Run();
    wait_for_thread(caller, nullptr);
    // The replay ends by itself once the window has gone, unless the user
    // closed the window under it: then it may wait for a GUI that has stopped.
    std::unique_lock<std::mutex> guard(replayLock);
    replayEnded.wait_for(guard, std::chrono::seconds(2), [&] { return replayDone; });
    fflush(stdout);
    if (!replayDone) {
        fprintf(stderr, "tracker-run: the window was closed before the script ended\n");
        fflush(stderr);
        _exit(1);
    }
    return replayStatus;
}
