/*
 * Screen counts and frames are read from Qt inside gui_call and handed back through captured
 * locals; the platform check reads Qt directly.
 */
#include "Screen.h"
#include "GuiPrivate.h"

#include <QGuiApplication>
#include <QScreen>

// QRect's right and bottom are the last pixel inside: 1920 wide from 0 gives right 1919.
static BRect kit_rect(const QRect& r)
{
    return BRect(static_cast<float>(r.left()), static_cast<float>(r.top()),
                 static_cast<float>(r.right()), static_cast<float>(r.bottom()));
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
        // Fetched anew each time, since screens can come and go between calls.
        auto screens = QGuiApplication::screens();
        if (index >= 0 && index < screens.size())
            frame = kit_rect(screens[index]->availableGeometry());
    });
    return frame;
}

// Also true while no application object exists.
bool BScreen::KnowsWindowPlaces()
{
    // The platform's name is set before the application exists and never
    // changes after.
    return QCoreApplication::instance() == nullptr ||
           !QGuiApplication::platformName().startsWith("wayland");
}
