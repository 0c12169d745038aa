// The start-up floor: a plain Qt Widgets program that shows one window with
// as many fields and buttons as the editor's (20 line edits, 18 buttons) and
// quits once the window has been painted. tracker-run on one file with a
// script of one `close` does the same work and more; this is what Qt alone
// costs.
//   qt_window_floor               the fields and buttons in one grid
//   qt_window_floor --like-editor the same in the kinds of widget the editor
//                                 has: two tab widgets of two tabs (fields and
//                                 their labels), two framed groups (the file's
//                                 texts, the copy buttons)
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

// Quits once the window has had its first paint.
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

void plain(QWidget* window)
{
    auto* grid = new QGridLayout(window);
    for (int i = 0; i < 20; i++)
        grid->addWidget(new QLineEdit(QString("field %1").arg(i)), i % 5, i / 5 * 2);
    for (int i = 0; i < 18; i++)
        grid->addWidget(new QPushButton(QString("button %1").arg(i)), 5 + i / 6, i % 6);
}

// Five labelled fields, on a tab's page.
QWidget* fields(int first, bool labelled)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (int i = 0; i < 5; i++) {
        if (labelled)
            grid->addWidget(new QLabel(QString("Label %1").arg(i)), i, 0);
        grid->addWidget(new QLineEdit(QString("field %1").arg(first + i)), i, 1);
    }
    return page;
}

QTabWidget* tabs(int first)
{
    auto* tabs = new QTabWidget;
    tabs->addTab(fields(first, true), "Tags");
    tabs->addTab(fields(first + 5, false), "Form");
    return tabs;
}

void like_editor(QWidget* window)
{
    auto* grid = new QGridLayout(window);
    auto* file = new QGroupBox("File");
    auto* fileRow = new QGridLayout(file);
    for (int i = 0; i < 3; i++)
        fileRow->addWidget(new QLabel(QString("text %1").arg(i)), 0, i);
    grid->addWidget(file, 0, 0, 1, 3);
    grid->addWidget(tabs(0), 1, 0);
    grid->addWidget(tabs(10), 1, 2);
    auto* copy = new QGroupBox("Copy");
    auto* copyGrid = new QGridLayout(copy);
    for (int i = 0; i < 12; i++)
        copyGrid->addWidget(new QPushButton(i % 2 ? "<" : ">"), i / 2, i % 2);
    grid->addWidget(copy, 1, 1);
    for (int i = 0; i < 6; i++)
        grid->addWidget(new QPushButton(QString("button %1").arg(i)), 2 + i / 3, i % 3);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    if (argc > 1 && strcmp(argv[1], "--like-editor") == 0)
        like_editor(&window);
    else
        plain(&window);
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    return app.exec();
}
