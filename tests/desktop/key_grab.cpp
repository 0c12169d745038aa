// Another program's keyboard grab for the input test: a small window that
// takes no focus, grabs the keyboard once it shows (saying "grabbed" on
// standard output) and ends at the first key release it gets.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

class Grabber : public QWidget {
public:
    Grabber() : QWidget(nullptr, Qt::ToolTip | Qt::WindowDoesNotAcceptFocus)
    {
        setFixedSize(40, 40);
    }

protected:
    void showEvent(QShowEvent*) override
    {
        QTimer::singleShot(100, this, [this] {
            grabKeyboard();
            printf("grabbed\n");
            fflush(stdout);
        });
    }
    void keyReleaseEvent(QKeyEvent* event) override
    {
        printf("released %d\n", event->key());
        fflush(stdout);
        releaseKeyboard();
        QApplication::quit();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Grabber grabber;
    grabber.move(0, 0);
    grabber.show();
    return app.exec();
}
