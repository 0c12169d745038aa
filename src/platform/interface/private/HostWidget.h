// Kit-internal: the window's top-level widget.
#pragma once

#include "ViewPrivate.h"

#include <QPointer>
#include <QWidget>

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
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void NoteGeometry();

    std::shared_ptr<window_shared> fShared;
    QStringList fDragged;
    QPointer<QWidget> fFlash;
};
