// Watches a window's pixels for the visual bell test: grabs the window as
// the X server holds it, over and over, and tells when the band of BAND
// pixels along its edges has changed almost whole, and when it is back to
// what it was. Says "ready" once it has the first picture.
//   pixel-watch WINDOW_ID BAND SECONDS
// Prints "ready WIDTHxHEIGHT", then "flash #RRGGBB SHARE" (the changed band's
// most common colour and the share of the band that changed) and "gone";
// exits 0 after both, 1 at the deadline or when the window's size changed.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

static QImage grab(QScreen* screen, WId window)
{
    return screen->grabWindow(window).toImage().convertToFormat(QImage::Format_RGB32);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: pixel-watch WINDOW_ID BAND SECONDS\n");
        return 2;
    }
    WId window = std::strtoul(argv[1], nullptr, 0);
    int band = std::atoi(argv[2]);
    qint64 deadline = std::atoll(argv[3]) * 1000;
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage base = grab(screen, window);
    printf("ready %dx%d\n", base.width(), base.height());
    fflush(stdout);

    bool flashed = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < deadline) {
        QImage now = grab(screen, window);
        if (now.size() != base.size()) {
            printf("size %dx%d\n", now.width(), now.height());
            return 1;
        }
        int inBand = 0, changed = 0;
        QHash<QRgb, int> colours;
        for (int y = 0; y < now.height(); y++) {
            for (int x = 0; x < now.width(); x++) {
                bool edge =
                    x < band || y < band || x >= now.width() - band || y >= now.height() - band;
                if (!edge)
                    continue;
                inBand++;
                QRgb pixel = now.pixel(x, y);
                if (pixel != base.pixel(x, y)) {
                    changed++;
                    colours[pixel]++;
                }
            }
        }
        if (!flashed && changed * 10 >= inBand * 9) {
            QRgb most = 0;
            for (auto it = colours.begin(); it != colours.end(); ++it)
                if (it.value() > colours.value(most))
                    most = it.key();
            printf("flash #%02x%02x%02x %.2f\n", qRed(most), qGreen(most), qBlue(most),
                   double(changed) / inBand);
            fflush(stdout);
            flashed = true;
        } else if (flashed && changed == 0) {
            printf("gone\n");
            return 0;
        }
    }
    return 1;
}
