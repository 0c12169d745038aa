// Kit-internal: the window's top-level widget, and the registry of windows.
#pragma once

#include "ViewPrivate.h"

#include <QPointer>
#include <QWidget>

class BWindow;

class HostWidget : public QWidget {
public:
    explicit HostWidget(std::shared_ptr<window_shared> shared);
    ~HostWidget() override;

    // Delivers a drop of these files (in this order) as B_SIMPLE_DATA.
    void DropFiles(const QStringList& localPaths);
    // The visual bell: the frame flashes in the error colour for a moment,
    // over the content, which keeps its layout and size.
    void FlashFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void NoteGeometry();

    std::shared_ptr<window_shared> fShared;
    QObject* fModifierFilter;
    QStringList fDragged;
    QPointer<QWidget> fFlash;
};

// Shows the wait cursor while the window's thread has held one message for
// more than a moment (GUI thread; lives as long as `host`).
void watch_busy(QWidget* host, std::shared_ptr<window_shared> shared);

// A Qt key code of a modifier key (Shift, Control, Alt, Meta, Caps Lock).
bool is_modifier_key(int key);
// Tells the window of every press and release of a modifier key in it, from
// an event filter on the whole application (GUI thread; lives as long as
// `host`).
QObject* install_modifier_filter(QWidget* host, std::shared_ptr<window_shared> shared);

// With PELKORIN_EVENT_LOG=FILE in the environment, writes every input and
// focus event of the application to FILE (GUI thread; lives as long as `host`).
void install_event_log(QWidget* host);

// Where a window of this program about to show at `corner` opens: a step
// further for each window of the program already standing there (GUI
// thread; X11 only, elsewhere `corner`).
QPoint cascade_corner(QWidget* host, QPoint corner);

// Waits until the font configuration read as the application was made is
// in: the GUI thread calls it before it builds widgets, so that Qt finds it
// read rather than reading it again.
void wait_for_fonts();
void register_window(BWindow* window);
void unregister_window(BWindow* window);
// A window has been shown: those waiting for the windows to change look again.
void note_window_shown();
