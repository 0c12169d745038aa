// A drag source for the desktop test: a small window that, when pressed,
// drags the files named on its command line as text/uri-list over XDND, the
// way a file manager does.
#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

#include <cstdio>

class Source : public QWidget {
public:
    explicit Source(QList<QUrl> urls) : fUrls(std::move(urls))
    {
        setWindowTitle("drag-source");
        setFixedSize(120, 120);
    }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* mime = new QMimeData;
        mime->setUrls(fUrls);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        Qt::DropAction result = drag->exec(Qt::CopyAction);
        printf("drag ended: %s\n", result == Qt::CopyAction ? "copied" : "not dropped");
        fflush(stdout);
        QApplication::quit();
    }

private:
    QList<QUrl> fUrls;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; i++)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    Source source(urls);
    source.move(0, 0);
    source.show();
    return app.exec();
}
