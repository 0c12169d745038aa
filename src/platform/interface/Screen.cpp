#include "Screen.h"
#include "GuiPrivate.h"

#include <QGuiApplication>
#include <QScreen>

static BRect kit_rect(const QRect& r)
{
    return BRect(r.x(), r.y(), r.x() + r.width() - 1, r.y() + r.height() - 1);
}

int32 BScreen::CountScreens()
{
    int32 count = 0;
    gui_call([&] { count = static_cast<int32>(QGuiApplication::screens().size()); });
    return count;
}

BRect BScreen::AvailableFrame(int32 index)
{
    BRect frame;
    gui_call([&] {
        auto screens = QGuiApplication::screens();
        if (index >= 0 && index < screens.size())
            frame = kit_rect(screens[index]->availableGeometry());
    });
    return frame;
}
