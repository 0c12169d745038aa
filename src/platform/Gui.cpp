/*
 * Runs work on the thread that owns the Qt application object, either queued or waited for, and
 * turns bytes into text for display and typed text back into UTF-8. Both ways of posting drop the
 * work silently while no application object exists. Display text is built one sequence at a time:
 * the validator either gives a length to decode or sends a single byte to the Latin-1 fallback.
 */
#include "GuiPrivate.h"
#include "Application.h"
#include "LooperPrivate.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

bool is_gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void gui_post(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void gui_call(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    release_caller_hold();
    // A blocking call queued from the GUI thread to itself would wait forever, so the work runs
    // directly there.
    if (is_gui_thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

size_t utf8_sequence_length(const unsigned char* p, size_t left)
{
    unsigned char c = p[0];
    size_t n;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    // 0xc0 and 0xc1 could only start overlong forms, so two-byte sequences need no range check
    // below.
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
        cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3f);
    }
    // The bytes e0 80 80 pass the loop but give 0, an overlong form; ed a0 80 gives 0xd800, a
    // surrogate.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    return n;
}

QString display_text(const std::string& bytes)
{
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        size_t n = utf8_sequence_length(p, left);
        if (n == 0) {
            text.append(QChar(static_cast<char16_t>(*p)));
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
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}
