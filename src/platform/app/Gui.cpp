/*
 * Carries work from any thread to the GUI thread and converts text between byte strings and
 * QString. Posted and called work share one first-in, first-out queue; each wake-up event makes
 * the receiver take one job from its front. A post returns at once, while a call blocks until its
 * job has run. With no application object, both drop the work without running it.
 */
#include "GuiPrivate.h"
#include "Application.h"
#include "Waiting.h"

#include <QApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

bool is_gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

namespace {

#ifdef PELKORIN_TSAN
// Qt is not built for TSan: it cannot see that an event posted on one thread
// is delivered (and deleted) on the GUI thread after it was made.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void handed_over(void* token)
{
    __tsan_release(token);
}
void taken_over(void* token)
{
    __tsan_acquire(token);
}
#else
void handed_over(void*) {}
void taken_over(void*) {}
#endif

// Work for the GUI thread goes through a queue of our own, under a lock that
// TSan sees; Qt only carries one wake-up event per job.
std::mutex sJobsLock;
std::deque<std::function<void()>> sJobs;

const QEvent::Type kJobEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class JobReceiver : public QObject {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != kJobEvent)
            return QObject::event(event);
        taken_over(event);
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> guard(sJobsLock);
            if (sJobs.empty())
                return true;
            // Moved out so that the job runs with the lock released: a job may post another, which
            // takes the same lock.
            job = std::move(sJobs.front());
            sJobs.pop_front();
        }
        job();
        return true;
    }
};

void post_job(QCoreApplication* app, std::function<void()> job)
{
    // Lives on the GUI thread for the life of the process.
    static JobReceiver* receiver = [app] {
        auto* made = new JobReceiver;
        // The first post may come from any thread, and Qt delivers events on the thread its
        // receiver belongs to.
        made->moveToThread(app->thread());
        return made;
    }();
    {
        std::lock_guard<std::mutex> guard(sJobsLock);
        // Queued before the event is posted, so the wake-up finds its job.
        sJobs.push_back(std::move(job));
    }
    auto* wake = new QEvent(kJobEvent);
    // Must precede postEvent: from then on Qt owns the event and may already have deleted it.
    handed_over(wake);
    QCoreApplication::postEvent(receiver, wake);
}

struct call_wait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

} // namespace

void gui_post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    post_job(app, std::move(work));
}

// The caller must hold no lock that the work takes, or neither thread gets further.
void gui_call(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    before_wait();
    // Queueing here would wait for a job that only this blocked thread could run.
    if (is_gui_thread()) {
        work();
        return;
    }
    auto wait = std::make_shared<call_wait>();
    // `work` can be captured by reference because the caller stays until `finished` is set; `wait`
    // is shared because the job still unlocks it after that.
    post_job(app, [wait, &work] {
        work();
        std::lock_guard<std::mutex> guard(wait->lock);
        wait->finished = true;
        wait->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(wait->lock);
    wait->done.wait(lock, [&] { return wait->finished; });
}

QString display_text(const std::string& bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        size_t n = utf8_sequence_length(p, left);
        // A length of 0 turns one byte into one character, so the loop still advances.
        if (n == 0) {
            text.append(QChar(static_cast<char16_t>(single_byte_character(*p))));
            n = 1;
        } else {
            text.append(
                QString::fromUtf8(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
        }
        p += n;
        left -= n;
    }
    return text;
}

std::string typed_bytes(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    // The explicit size keeps zero bytes inside the text.
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
