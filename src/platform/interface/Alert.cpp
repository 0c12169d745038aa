/*
 * Shows a message box on the GUI thread for a caller on any thread and blocks that caller until
 * the box is answered. Go hands the building of the box to gui_call, and the box's signals report
 * back through a shared alert_result. A caller on the GUI thread keeps processing events
 * meanwhile; another sleeps on the condition variable. An alert must come from new and serves for
 * one Go, which deletes it.
 */
#include "Alert.h"

#include <cstdio>
#include "Application.h"
#include "Fonts.h"
#include "GuiPrivate.h"
#include "HostWidget.h"
#include "LooperPrivate.h"
#include "WindowPrivate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Held by shared_ptr in both Go and the box's signal handlers, so a signal that arrives after Go
// has returned still finds it alive.
struct alert_result {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int32 index = -1;

    // The first call wins: a click emits buttonClicked and then finished, whose fallback index
    // must not replace the real one.
    void Finish(int32 pressed)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (finished)
            return;
        finished = true;
        index = pressed;
        done.notify_all();
    }
};

QMessageBox::Icon qt_icon(alert_type type)
{
    switch (type) {
    case B_INFO_ALERT:
    case B_IDEA_ALERT:
        return QMessageBox::Information;
    case B_WARNING_ALERT:
        return QMessageBox::Warning;
    case B_STOP_ALERT:
        return QMessageBox::Critical;
    default:
        return QMessageBox::NoIcon;
    }
}

// The window whose thread asks: the alert belongs to it.
std::shared_ptr<window_shared> calling_window()
{
    if (be_app == nullptr)
        return nullptr;
    // Windows may come and go on other threads meanwhile, so the count is read anew each pass and
    // WindowAt may give null.
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        BWindow* window = be_app->WindowAt(i);
        if (window != nullptr && looper_is_current(window))
            return BWindow::Private(window).Shared();
    }
    return nullptr;
}

} // namespace

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width, alert_type type)
    : fTitle(title ? title : ""), fHasTitle(title != nullptr), fText(text ? text : ""),
      fButtonCount(0), fType(type)
{
    // The first null ends the list: "A", null, "C" makes one button.
    for (const char* label : {button0, button1, button2}) {
        if (label == nullptr)
            break;
        fButtons[fButtonCount++] = label;
    }
}

int32 BAlert::Go()
{
    // The trace so far is out while the alert waits for its button.
    fflush(stdout);
    auto result = std::make_shared<alert_result>();
    std::string title = fTitle, text = fText;
    std::vector<std::string> buttons(fButtons, fButtons + fButtonCount);
    alert_type type = fType;
    bool onGui = is_gui_thread();
    std::shared_ptr<window_shared> owner = calling_window();

    gui_call([&, result] {
        wait_for_fonts();
        // A child of the window's widget is a dialog transient for it: the
        // window manager keeps it above that window.
        QWidget* parent = owner ? owner->host.data() : nullptr;
        auto* box = new QMessageBox(parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(display_text(title));
        // Keeps markup characters in the text literal.
        box->setTextFormat(Qt::PlainText);
        box->setText(display_text(text));
        box->setIcon(qt_icon(type));
        QList<QAbstractButton*> made;
        for (const std::string& label : buttons)
            made << box->addButton(display_text(label), QMessageBox::AcceptRole);
        if (!made.isEmpty()) {
            // The last button is the default one, as on the kits' alerts.
            box->setDefaultButton(static_cast<QPushButton*>(made.last()));
            box->setEscapeButton(made.last());
        }
        QObject::connect(box, &QMessageBox::buttonClicked, box, [result, made](QAbstractButton* b) {
            result->Finish(static_cast<int32>(made.indexOf(b)));
        });
        // Closing without a click counts as the last button: index 2 of three, or -1 with no
        // buttons.
        QObject::connect(box, &QMessageBox::finished, box,
                         [result, made] { result->Finish(static_cast<int32>(made.size()) - 1); });
        box->setModal(false);
        box->show();
        if (QGuiApplication::platformName() != "offscreen")
            box->raise();
        box->activateWindow();
    });

    if (onGui) {
        // The loop must go on while we wait: this thread is the GUI thread.
        while (true) {
            {
                // Released before events are processed, since Finish takes this same mutex on this
                // thread.
                std::lock_guard<std::mutex> guard(result->lock);
                if (result->finished)
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    } else {
        std::unique_lock<std::mutex> lock(result->lock);
        // The predicate also covers an answer given before the wait begins.
        result->done.wait(lock, [&] { return result->finished; });
    }
    // Needs no lock: once finished is set, Finish leaves index alone.
    int32 index = result->index;
    delete this;
    return index;
}
