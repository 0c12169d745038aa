#include "Application.h"
#include "DisplayChoice.h"
#include "Fonts.h"
#include "GuiPrivate.h"
#include "LooperPrivate.h"
#include "OS.h"
#include "TraceFlush.h"
#include "Waiting.h"
#include "WindowRegistry.h"

#include <QApplication>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fontconfig/fontconfig.h>
#include <future>
#include <mutex>
#include <vector>

BApplication* be_app = nullptr;

namespace {

std::mutex sWindowsLock;
std::vector<BWindow*> sWindows;
std::condition_variable sWindowsChanged;
uint64 sWindowsChanges = 0;

// Under sWindowsLock.
void windows_changed()
{
    sWindowsChanges++;
    sWindowsChanged.notify_all();
}

// Qt keeps pointers to argc and argv for the application's whole life.
// The platform goes on the command line rather than into the environment,
// which the programs Play starts inherit.
int sArgc = 1;
char sArgv0[] = "Pelkorin";
char sPlatformOption[] = "-platform";
char sPlatform[16] = "";
char* sArgv[] = {sArgv0, nullptr, nullptr, nullptr};

QtMessageHandler sQtHandler = nullptr;

// Qt's notes about what the off-screen platform cannot do, and about a run
// without a session, say nothing about the program; they would only clutter
// the output of every replay.
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && (text.startsWith("This plugin does not support") ||
                                 text.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (sQtHandler)
        sQtHandler(type, context, text);
}

// Reading the font configuration is most of the time to a first frame
// beside Qt's own start, and needs nothing of Qt: it is read on a thread of
// its own while Qt starts and the add-on builds its window, and waited for
// at the end if it is still going.
std::shared_future<void> sFontsRead;

} // namespace

void wait_for_fonts()
{
    if (sFontsRead.valid())
        sFontsRead.wait();
}

void register_window(BWindow* window)
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    sWindows.push_back(window);
    windows_changed();
}

void unregister_window(BWindow* window)
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    sWindows.erase(std::remove(sWindows.begin(), sWindows.end(), window), sWindows.end());
    windows_changed();
}

void note_window_shown()
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    windows_changed();
}

struct BApplication::Private {
    bool quitting = false;
    bool running = false;
};

BApplication::BApplication(const char* signature)
    : BLooper(signature), fPrivate(std::make_unique<Private>())
{
    if (QCoreApplication::instance() == nullptr) {
        display_choice display = choose_display();
        if (!display.missing.empty())
            exit_without_display(display.missing);
        if (!display.platform.empty() && display.platform.size() < sizeof sPlatform) {
            display.platform.copy(sPlatform, sizeof sPlatform - 1);
            sArgv[1] = sPlatformOption;
            sArgv[2] = sPlatform;
            sArgc = 3;
        }
        sFontsRead = std::async(std::launch::async, [] { FcInit(); }).share();
        sQtHandler = qInstallMessageHandler(quiet_handler);
        new QApplication(sArgc, sArgv);
        // Qt's raster engine hands the rows of a tall fill to the global
        // thread pool, a thread a piece. For a window of this size the
        // hand-offs cost more than the fill, most on a busy machine, where
        // each new thread waits for a core: a first frame took 8 to 20 ms
        // with five threads, 3.5 ms with one started here. Its task does
        // nothing, so that it never outlives the program's own statics.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([] {});
    }
    // Windows come and go with the add-on; the loop ends only on request.
    QApplication::setQuitOnLastWindowClosed(false);
    be_private::flush_trace_on_fatal_signals();
    be_app = this;

    std::shared_ptr<looper_port> queue = BLooper::Private(this).Port();
    std::weak_ptr<looper_port> port = queue;
    BApplication* app = this;
    queue->wake = [port, app] {
        gui_post([port, app] {
            auto alive = port.lock();
            if (alive && !alive->IsClosed() && be_app == app)
                app->DispatchQueued();
        });
    };
}

BApplication::~BApplication()
{
    BLooper::Private(this).Port()->Close();
    if (be_app == this)
        be_app = nullptr;
}

void BApplication::DispatchQueued()
{
    std::shared_ptr<looper_port> port = BLooper::Private(this).Port();
    looper_item item;
    while (!fPrivate->quitting && port->TryPop(&item))
        Handle(&item);
}

thread_id BApplication::Run()
{
    fPrivate->running = true;
    fPrivate->quitting = false;
    DispatchQueued();
    if (!fPrivate->quitting)
        QApplication::exec();
    fPrivate->running = false;
    return find_thread();
}

void BApplication::Quit()
{
    fPrivate->quitting = true;
    QCoreApplication::exit(0);
}

int32 BApplication::CountWindows() const
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    return static_cast<int32>(sWindows.size());
}

BWindow* BApplication::WindowAt(int32 index) const
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    if (index < 0 || index >= static_cast<int32>(sWindows.size()))
        return nullptr;
    return sWindows[static_cast<size_t>(index)];
}

uint64 BApplication::WindowsChanges() const
{
    std::lock_guard<std::mutex> guard(sWindowsLock);
    return sWindowsChanges;
}

bool BApplication::WaitForWindowsChange(uint64 seen, int64 timeoutMicros) const
{
    before_wait();
    std::unique_lock<std::mutex> guard(sWindowsLock);
    return sWindowsChanged.wait_for(guard, std::chrono::microseconds(timeoutMicros),
                                    [seen] { return sWindowsChanges != seen; });
}
