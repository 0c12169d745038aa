// What an ALL-mode copy from the left Form into every file costs, per file.
//
// Three ways of giving N files one Album value, on the same files in one run:
//   window  the editor window's 'lrig' batch (Form -> Attributes, ALL mode):
//           each file loaded, copied into and saved, tag and attributes;
//   plain   the same file and attribute calls in a loop, with no window;
//   id3v2   `id3v2 -1 -A VALUE FILE...`, one process for all files.
// Standard output goes to /dev/null for the whole run (the batch traces
// about four lines a file); the table goes to the original standard output.
//
//   all_batch_bench [--files N]... [--repeat R] [--hidden]
// --hidden hides the window once it is set up, to tell the cost of painting
// from that of the rest.
#include "Mp3Tag.h"
#include "TagViewer_window.h"

#include <Application.h>
#include <Entry.h>
#include <Gui.h>
#include <Layout.h>
#include <Message.h>
#include <Node.h>
#include <OS.h>
#include <Path.h>
#include <ViewState.h>

#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* kSample = "01-morning-light.mp3";
const char* kAttributeValues[kFieldCount] = {"Morning Light", "Brevik Quartet", "Harbour Songs",
                                             "1998", "first take"};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double thread_cpu_seconds(pthread_t thread)
{
    clockid_t clock;
    timespec now;
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &now) != 0)
        return 0;
    return now.tv_sec + now.tv_nsec / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void fail(const std::string& why)
{
    fprintf(stderr, "all_batch_bench: %s\n", why.c_str());
    // Also called on the measuring thread: leave without tearing down the GUI.
    _exit(1);
}

// The samples folder of the source tree this was built from, else one below
// the working directory.
std::string sample_path()
{
    std::string source = std::filesystem::path(__FILE__).parent_path().parent_path() / "samples";
    for (const std::string& dir : {source, std::string("samples"), std::string("../samples")}) {
        std::string path = dir + "/" + kSample;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    fail(std::string("cannot find ") + kSample);
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// N copies of the sample, typed as MP3 files and with the five Song attributes.
std::vector<std::string> make_files(const std::string& folder, int count)
{
    std::string bytes = slurp(sample_path());
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < count; i++) {
        char leaf[32];
        snprintf(leaf, sizeof(leaf), "/f%05d.mp3", i);
        std::string path = folder + leaf;
        std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
        BNode node(path.c_str());
        bool ok = node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, "audio/x-mpeg", 13) == 13;
        for (int f = 0; f < kFieldCount; f++) {
            size_t size = strlen(kAttributeValues[f]) + 1;
            ok = ok && node.WriteAttr(kFields[f].name, B_STRING_TYPE, 0, kAttributeValues[f],
                                      size) == (ssize_t)size;
        }
        if (!ok)
            fail("cannot set the attributes of " + path);
        paths.push_back(path);
    }
    return paths;
}

// Every view of `T` below `root`, depth first, in child order.
template <class T> void collect(BView* root, std::vector<T*>* into)
{
    if (T* view = dynamic_cast<T*>(root))
        into->push_back(view);
    for (int32 i = 0; i < root->CountChildren(); i++)
        collect(root->ChildAt(i), into);
}

// Fails unless every file's Album attribute (with `inAttribute`) and its
// tag's Album (with `inTag`) hold `value`.
void check_album(const std::vector<std::string>& paths, const std::string& value, bool inAttribute,
                 bool inTag, const char* who)
{
    for (const std::string& path : paths) {
        if (inAttribute) {
            BNode node(path.c_str());
            char buffer[64] = {};
            ssize_t n = node.ReadAttr("Album", B_STRING_TYPE, 0, buffer, sizeof(buffer));
            if (n != (ssize_t)value.size() + 1 || value != buffer)
                fail(std::string(who) + " did not write the Album attribute of " + path);
        }
        if (inTag) {
            std::string bytes = slurp(path);
            if (bytes.size() < 128 || bytes.compare(bytes.size() - 128 + kFields[Album].tag_offset,
                                                    value.size(), value) != 0)
                fail(std::string(who) + " did not write the tag's Album of " + path);
        }
    }
}

struct WindowRun {
    double wall = 0;      // from posting 'lrig' until the window is idle
    double caughtUp = 0;  // until the GUI thread has also shown the last texts
    double windowCpu = 0; // CPU of the window's thread over `wall`
    double guiCpu = 0;    // CPU of the GUI thread over `caughtUp`
};

// The editor window on all of `paths`, with the left tab on "Form", ALL mode
// on, ready to run 'lrig' batches.
class Editor {
public:
    Editor(const std::vector<std::string>& paths, pthread_t guiThread, bool hidden)
        : fGui(guiThread)
    {
        BMessage message;
        for (const std::string& path : paths) {
            entry_ref ref(path.c_str());
            message.AddRef("refs", &ref);
        }
        Clock::time_point start = Clock::now();
        fWindow = new TagViewer_window(BRect(100, 100, 101, 101), message);
        fWindow->Show();
        Idle();
        constructSeconds = seconds_since(start);

        std::vector<TabGroup*> tabs;
        collect(fWindow->ChildAt(0), &tabs);
        if (tabs.size() != 2 || tabs[0]->CountChildren() != 2)
            fail("unexpected widget tree: tab groups");
        TabGroup* left = tabs[0];
        // The Form page's rows run Artist, Title, Album, Year, Comment.
        std::vector<MTextControl*> form;
        collect(left->ChildAt(1), &form);
        if (form.size() != kFieldCount)
            fail("unexpected widget tree: left Form");
        fAlbum = form[2];

        gui_call([left] {
            auto* widget = qobject_cast<QTabWidget*>(left->Widget());
            if (widget)
                widget->setCurrentIndex(1);
        });
        Idle();
        if (left->ActiveTab() != 1)
            fail("the left tab did not switch to Form");

        if (hidden) {
            // The texts still reach the widgets, but nothing is painted.
            std::shared_ptr<window_shared> shared = fWindow->Shared();
            gui_call([shared] {
                if (QWidget* host = window_host(shared))
                    host->hide();
            });
        }

        fWindow->PostTask([this] { fWindowThread = pthread_self(); });
        BMessage modifiers(B_MODIFIERS_CHANGED);
        modifiers.AddInt32("modifiers", 0x01);
        fWindow->PostMessage(&modifiers);
        Idle();
    }

    ~Editor()
    {
        thread_id thread = fWindow->Thread();
        fWindow->PostMessage(B_QUIT_REQUESTED);
        wait_for_thread(thread, nullptr);
    }

    WindowRun Batch(const std::string& value)
    {
        MTextControl* album = fAlbum;
        gui_call([album, value] { album->TypeText(value); });
        Idle();
        gui_call([] {});
        fflush(stdout);

        WindowRun run;
        double windowCpu = thread_cpu_seconds(fWindowThread);
        double guiCpu = thread_cpu_seconds(fGui);
        Clock::time_point start = Clock::now();
        fWindow->PostMessage(MSG_ALBUM_RIGHT);
        wait_until_idle(fWindow->Port(), -1);
        run.wall = seconds_since(start);
        run.windowCpu = thread_cpu_seconds(fWindowThread) - windowCpu;
        // Work posted to the GUI thread runs in order: once this call is
        // back, every text the batch changed has been copied into its widget.
        gui_call([] {});
        run.caughtUp = seconds_since(start);
        run.guiCpu = thread_cpu_seconds(fGui) - guiCpu;
        fflush(stdout);
        return run;
    }

    double constructSeconds = 0;

private:
    void Idle() { wait_until_idle(fWindow->Port(), -1); }

    TagViewer_window* fWindow;
    MTextControl* fAlbum = nullptr;
    pthread_t fGui;
    pthread_t fWindowThread{};
};

// What one batch step does to a file, without a window: the load, the copy
// into the Album attribute, and the save, with the same kit calls.
double plain_loop(const std::vector<entry_ref>& refs, const std::string& value, double* cpu)
{
    double startCpu = thread_cpu_seconds(pthread_self());
    Clock::time_point start = Clock::now();
    for (const entry_ref& current : refs) {
        entry_ref ref = current;

        BEntry entry;
        BPath path;
        BString leaf, folder;
        if (entry.SetTo(&ref, false) == B_OK && path.SetTo(&entry) == B_OK) {
            leaf = path.Leaf();
            folder = path.Path();
            folder.RemoveLast(path.Leaf());
        }

        Mp3Tag* tag = new Mp3Tag(&ref);
        char texts[kFieldCount][31] = {};
        if (tag->InitCheck() == B_OK) {
            for (int f = 0; f < kFieldCount; f++)
                strcpy(texts[f], tag->field_text((Field)f));
        }

        BString attributes[kFieldCount];
        BNode node;
        bool nodeOpen = node.SetTo(&ref) == B_OK;
        for (int f = 0; f < kFieldCount; f++) {
            if (!nodeOpen || !TagViewer_window::read_attribute(node, (Field)f, &attributes[f]))
                attributes[f] = "";
        }

        attributes[Album] = value.c_str();

        for (int f = 0; f < kFieldCount; f++)
            tag->strncpy_space(texts[f], tag->raw + kFields[f].tag_offset,
                               tag->field_text((Field)f), kFields[f].tag_width);
        tag->WriteToDisk();

        BNode saveNode;
        if (saveNode.SetTo(&ref) == B_OK) {
            for (int f = 0; f < kFieldCount; f++)
                TagViewer_window::write_attribute(saveNode, (Field)f, attributes[f].String());
        }
        delete tag;
    }
    double elapsed = seconds_since(start);
    *cpu = thread_cpu_seconds(pthread_self()) - startCpu;
    return elapsed;
}

// One id3v2 process for all the files, timed whole; `cpu` gets its CPU time.
double id3v2_run(const std::vector<std::string>& paths, const std::string& value, double* cpu)
{
    std::vector<char*> argv;
    std::string program = "id3v2", one = "-1", album = "-A";
    argv.push_back(program.data());
    argv.push_back(one.data());
    argv.push_back(album.data());
    argv.push_back(const_cast<char*>(value.c_str()));
    for (const std::string& path : paths)
        argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);

    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child < 0)
        fail("fork failed");
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    double elapsed = seconds_since(start);
    *cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("id3v2 failed (is the id3v2 package installed?)");
    return elapsed;
}

struct Row {
    int files = 0;
    double construct = 0;
    std::vector<double> window, caughtUp, windowCpu, guiCpu, plain, plainCpu, id3v2, id3v2Cpu;
};

// Same length for every run, so that every write is a change of equal size.
std::string value_for(const char* who, int run)
{
    char value[31];
    snprintf(value, sizeof(value), "%s take %02d", who, run % 100);
    return value;
}

Row measure(const std::string& scratch, int files, int repeat, bool hidden, pthread_t guiThread)
{
    const double perFile = 1e6 / files; // seconds in all to microseconds a file
    Row row;
    row.files = files;
    std::string folder = scratch + "/n" + std::to_string(files);
    std::vector<std::string> paths = make_files(folder, files);
    std::vector<entry_ref> refs;
    for (const std::string& path : paths)
        refs.emplace_back(path.c_str());

    Editor editor(paths, guiThread, hidden);
    row.construct = editor.constructSeconds;
    // One untimed round first: the files were only just written.
    double ignored;
    editor.Batch(value_for("Warmup", 0));
    plain_loop(refs, value_for("Warmup", 1), &ignored);
    id3v2_run(paths, value_for("Warmup", 2), &ignored);
    for (int run = 0; run < repeat; run++) {
        std::string value = value_for("Window", run);
        WindowRun w = editor.Batch(value);
        check_album(paths, value, true, false, "the window batch");
        row.window.push_back(w.wall * perFile);
        row.caughtUp.push_back(w.caughtUp * perFile);
        row.windowCpu.push_back(w.windowCpu * perFile);
        row.guiCpu.push_back(w.guiCpu * perFile);

        value = value_for("Plains", run);
        double plainCpu = 0;
        row.plain.push_back(plain_loop(refs, value, &plainCpu) * perFile);
        row.plainCpu.push_back(plainCpu * perFile);
        check_album(paths, value, true, false, "the plain loop");

        value = value_for("Id3v2s", run);
        double id3v2Cpu = 0;
        row.id3v2.push_back(id3v2_run(paths, value, &id3v2Cpu) * perFile);
        row.id3v2Cpu.push_back(id3v2Cpu * perFile);
        check_album(paths, value, false, true, "id3v2");
    }
    std::filesystem::remove_all(folder);
    return row;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

void print_table(FILE* out, const std::vector<Row>& rows, int repeat, bool hidden)
{
    fprintf(out,
            "ALL-mode batch 'lrig' (left Form -> Album attribute)%s, median of %d runs, "
            "microseconds per file\n\n",
            hidden ? ", window hidden" : "", repeat);
    fprintf(out, "%7s %9s %9s %9s %12s %12s %9s %8s\n", "files", "window", "plain", "id3v2",
            "window/plain", "id3v2/window", "gui-done", "open s");
    for (const Row& r : rows) {
        double w = median(r.window), p = median(r.plain), i = median(r.id3v2);
        fprintf(out, "%7d %9.1f %9.1f %9.1f %12.2f %12.2f %9.1f %8.2f\n", r.files, w, p, i, w / p,
                i / w, median(r.caughtUp), r.construct);
    }
    fprintf(out, "\nCPU time, microseconds per file\n\n");
    fprintf(out, "%7s %10s %10s %9s %9s %12s %12s\n", "files", "win-thread", "gui-thread", "plain",
            "id3v2", "window/plain", "id3v2/window");
    for (const Row& r : rows) {
        double win = median(r.windowCpu), gui = median(r.guiCpu), p = median(r.plainCpu),
               i = median(r.id3v2Cpu);
        fprintf(out, "%7d %10.1f %10.1f %9.1f %9.1f %12.2f %12.2f\n", r.files, win, gui, p, i,
                (win + gui) / p, i / (win + gui));
    }
    fprintf(out,
            "\nwindow: from posting 'lrig' until the window's queue is idle. plain: the same "
            "file and\nattribute calls in a loop, no window. id3v2: one `id3v2 -1 -A VALUE "
            "FILE...` process.\ngui-done: until the GUI thread has also copied the last texts "
            "into the widgets.\nopen s: seconds to build and show the window on all files (not "
            "in the figures).\nCPU ratios count the window's thread and the GUI thread together."
            "\n");

    auto fewest = std::min_element(rows.begin(), rows.end(),
                                   [](const Row& a, const Row& b) { return a.files < b.files; });
    auto most = std::max_element(rows.begin(), rows.end(),
                                 [](const Row& a, const Row& b) { return a.files < b.files; });
    bool belowDouble = true, fourTimes = true;
    for (const Row& r : rows) {
        belowDouble = belowDouble && median(r.window) <= 2 * median(r.plain);
        fourTimes = fourTimes && median(r.id3v2) >= 4 * median(r.window);
    }
    fprintf(out, "\ngoals:\n");
    fprintf(out, "  window at most 2 times plain:        %s\n", verdict(belowDouble));
    fprintf(out, "  id3v2 at least 4 times window:       %s\n", verdict(fourTimes));
    if (fewest->files == most->files)
        return;
    double window = median(most->window) / median(fewest->window);
    fprintf(out,
            "  window flat from %d to %d files:  %s (per-file ratio %.2f; at most 1.20 "
            "counts as flat)\n",
            fewest->files, most->files, verdict(window <= 1.2), window);
    fprintf(out, "  per-file ratio %d vs %d files: window %.2f, plain %.2f, id3v2 %.2f\n",
            most->files, fewest->files, window, median(most->plain) / median(fewest->plain),
            median(most->id3v2) / median(fewest->id3v2));
}

struct Options {
    std::vector<int> files;
    int repeat = 5;
    bool hidden = false;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--hidden") {
            options.hidden = true;
        } else if ((arg == "--files" || arg == "--repeat") && i + 1 < argc) {
            int n = atoi(argv[++i]);
            if (n <= 0)
                fail(arg + " needs a positive number");
            if (arg == "--files")
                options.files.push_back(n);
            else
                options.repeat = n;
        } else {
            fprintf(stderr, "usage: all_batch_bench [--files N]... [--repeat R] [--hidden]\n");
            exit(2);
        }
    }
    if (options.files.empty())
        options.files = {1000, 10000};
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);

    // The table goes to the real standard output; the trace to /dev/null,
    // where it is fully buffered as it would be in a pipe.
    FILE* table = fdopen(dup(STDOUT_FILENO), "w");
    int devNull = open("/dev/null", O_WRONLY);
    if (table == nullptr || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0)
        fail("cannot redirect standard output");
    close(devNull);

    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelkorin-bench-XXXXXX";
    std::vector<char> scratchName(pattern.begin(), pattern.end());
    scratchName.push_back('\0');
    if (mkdtemp(scratchName.data()) == nullptr)
        fail("cannot make a scratch folder");
    std::string scratch = scratchName.data();
    // The window remembers its place; keep that out of the user's settings.
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    new BApplication("application/x-vnd.Pelkorin-bench");
    pthread_t guiThread = pthread_self();
    std::vector<Row> rows;
    thread_id body = spawn_thread([&] {
        for (int files : options.files)
            rows.push_back(measure(scratch, files, options.repeat, options.hidden, guiThread));
        be_app->PostMessage(B_QUIT_REQUESTED);
        return 0;
    });
    be_app->Run();
    wait_for_thread(body, nullptr);
    std::filesystem::remove_all(scratch);

    print_table(table, rows, options.repeat, options.hidden);
    fclose(table);
    return 0;
}
