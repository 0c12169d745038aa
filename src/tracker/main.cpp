// tracker-run: the file manager's side of the add-on protocol. It gives the
// selected files their types, loads the add-on and calls its process_refs on
// a thread of its own while the GUI runs on the main thread.
#include "FileList.h"
#include "Replay.h"
#include "Sniff.h"

#include <ArgsParser.h>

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

// #pragma mark - Arguments

// What the command line asks for.
struct Options {
    std::string addon;
    std::string scriptPath;
    bool sniff = true;
    std::vector<std::string> files;
    std::vector<bool> listed; // which of `files` came from a list
};

const char kListHelp[] =
    "LIST holds one path a line, or NUL-separated paths (find -print0); \"-\" is\n"
    "standard input. Files from lists and arguments keep their order on the\n"
    "command line.\n";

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

// Reads the command line into `options`. Returns -1 to go on, or the status
// to exit with.
int read_arguments(int argc, char** argv, Options* options)
{
    ArgsParser args("tracker-run", PELKORIN_VERSION);
    args.add_option("--addon", "PATH", &options->addon);
    args.add_flag("--no-sniff", &options->sniff, false);
    args.add_option("--script", "FILE", &options->scriptPath);
    args.add_repeated_option("--files-from", "LIST", kListHelp, [options](const char* list) {
        std::string error;
        if (!read_file_list(list, &options->files, &error)) {
            fprintf(stderr, "tracker-run: %s\n", error.c_str());
            return false;
        }
        options->listed.resize(options->files.size(), true);
        return true;
    });
    args.add_positional("FILE", [options](const char* file) {
        options->files.push_back(file);
        options->listed.push_back(false);
    });
    int status = args.parse(argc, argv);
    if (status < 0 && options->addon.empty())
        options->addon = default_addon(argv[0]);
    return status;
}

// #pragma mark - The script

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

// The actions of a script. A line that cannot be read ends the actions
// before it and is told when they have run.
struct Script {
    std::vector<ReplayAction> actions;
    bool complete = true;
    std::string error;
};

// Reads and parses the script at `path`; false with a message when it
// cannot be read.
bool load_script(const std::string& path, Script* script)
{
    std::string text;
    if (!read_script(path, &text))
        return false;
    script->complete = parse_script(text, &script->actions, &script->error);
    // A replay needs no desktop: without one it runs off screen.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY") && !getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

// #pragma mark - Loading the add-on

typedef void (*process_refs_func)(entry_ref, BMessage*, void*);

// Which entries of the lists name no file. The entries are looked at by up
// to 32 threads, a few at a time each, whatever the processors: each look
// waits for the disk, or on a share for a round trip, and one thread would
// take longer than Qt's start beside it, for which the window waits too.
std::vector<char> find_missing(const std::vector<std::string>& files,
                               const std::vector<bool>& listed)
{
    std::vector<char> missing(files.size(), 0);
    auto look = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            struct stat st;
            if (listed[i] && lstat(files[i].c_str(), &st) != 0 && errno == ENOENT)
                missing[i] = 1;
        }
    };
    run_in_pieces(files.size(), 16, 32, look);
    return missing;
}

// Entries of the lists that name no file are told on standard error, one a
// line for the first hundred and then how many more, and left out: the
// editor would beep for each.
void leave_out_missing(std::vector<std::string>* files, const std::vector<bool>& listed)
{
    const size_t kNamed = 100;
    std::vector<char> gone = find_missing(*files, listed);
    size_t missing = 0;
    size_t kept = 0;
    for (size_t i = 0; i < files->size(); i++) {
        if (gone[i]) {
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

// The loaded add-on and what it is handed: the selection as refs and the
// folder it was opened in.
struct Addon {
    process_refs_func processRefs = nullptr;
    BMessage refs{'RRCV'};
    entry_ref folder;
    std::string error; // why it could not be loaded
};

// Loads the add-on `options` names and makes the files that are there its
// refs. Needs no application: it runs while Qt starts.
void load_addon(Options* options, Addon* addon)
{
    leave_out_missing(&options->files, options->listed);
    void* library = dlopen(options->addon.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        addon->error = "cannot load the add-on " + options->addon + ": " + dlerror();
        return;
    }
    addon->processRefs = reinterpret_cast<process_refs_func>(dlsym(library, "process_refs"));
    if (addon->processRefs == nullptr) {
        addon->error = options->addon + " has no process_refs";
        return;
    }
    for (const std::string& file : options->files) {
        entry_ref ref;
        if (get_ref_for_path(file.c_str(), &ref) == B_OK)
            addon->refs.AddRef("refs", &ref);
    }
    get_ref_for_path(".", &addon->folder);
}

// #pragma mark - Running

// The replay of a script on a thread of its own, and its end.
class ReplayThread {
public:
    void start(const Script* script)
    {
        fDone = false;
        spawn_thread([this, script] {
            int status = run_replay(script->actions);
            if (!script->complete) {
                fprintf(stderr, "tracker-run: %s\n", script->error.c_str());
                status = 1;
            }
            std::lock_guard<std::mutex> guard(fLock);
            fStatus = status;
            fDone = true;
            fEnded.notify_all();
            return 0;
        });
    }
    // Waits up to `timeout` for the replay to end; false when it has not.
    bool wait(std::chrono::seconds timeout)
    {
        std::unique_lock<std::mutex> guard(fLock);
        return fEnded.wait_for(guard, timeout, [this] { return fDone; });
    }
    int status() const { return fStatus; }

private:
    std::mutex fLock;
    std::condition_variable fEnded;
    bool fDone = true; // without a script there is nothing to wait for
    int fStatus = 0;
};

// Opens the editor on the selection, with the script performed on its
// window when there is one; the exit status.
int run(Options* options, const Script* script)
{
    // The add-on loads, and the files are checked and become refs, on a
    // thread of their own while Qt starts on this one: neither needs the
    // other, and the two are most of the time to the first frame.
    Addon addon;
    std::thread loader(load_addon, options, &addon);

    BApplication app("application/x-vnd.Pelkorin-tracker-run");
    // Files dropped on the window later are typed the same way.
    bool sniff = options->sniff;
    if (sniff)
        set_drop_hook([](const char* path) { ensure_type(path); });
    loader.join();
    if (!addon.error.empty()) {
        fprintf(stderr, "tracker-run: %s\n", addon.error.c_str());
        return 2;
    }

    thread_id caller = spawn_thread([&addon, sniff] {
        // A file without a type gets one from its content when the add-on
        // first asks for it on this thread: one look at each typed file.
        if (sniff)
            set_thread_type_hook([](const char* path) { give_type(path); });
        addon.processRefs(addon.folder, &addon.refs, nullptr);
        be_app->PostMessage(B_QUIT_REQUESTED);
        return 0;
    });
    ReplayThread replay;
    if (script != nullptr)
        replay.start(script);
    app.Run();
    wait_for_thread(caller, nullptr);
    // The replay ends by itself once the window has gone, unless the user
    // closed the window under it: then it may wait for a GUI that has stopped.
    bool ended = replay.wait(std::chrono::seconds(2));
    fflush(stdout);
    if (!ended) {
        fprintf(stderr, "tracker-run: the window was closed before the script ended\n");
        fflush(stderr);
        _exit(1);
    }
    return replay.status();
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = read_arguments(argc, argv, &options); status >= 0)
        return status;
    Script script;
    if (!options.scriptPath.empty() && !load_script(options.scriptPath, &script))
        return 2;
    // One that cannot be read is told before anything starts.
    if (access(options.addon.c_str(), R_OK) != 0) {
        fprintf(stderr, "tracker-run: cannot load the add-on %s: %s\n", options.addon.c_str(),
                strerror(errno));
        return 2;
    }
    return run(&options, options.scriptPath.empty() ? nullptr : &script);
}
