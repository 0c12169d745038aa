// A new window does not hide another window of the same program: where one
// already stands (another invocation's, in this process or another), the
// new one opens a small step down and to the right, as most programs
// cascade. Only the place it opens at changes: the program is not told, and
// what it remembers is where the user leaves the window.
#include "Cascade.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// About a title bar's height: the covered window's title shows above.
constexpr int kStep = 24;

template <typename T> using reply_ptr = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> reply_ptr<T> own(T* reply)
{
    return reply_ptr<T>(reply, &std::free);
}

QByteArray window_class(xcb_connection_t* c, xcb_window_t window)
{
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The content corners of the shown windows of this program's class that the
// window manager lists, other than `self`.
std::vector<QPoint> sibling_corners(xcb_connection_t* c, xcb_window_t self)
{
    std::vector<QPoint> corners;
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_CLIENT_LIST";
    auto atom =
        own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return corners;
    auto list = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!list)
        return corners;
    QByteArray ours = window_class(c, self);
    if (ours.isEmpty())
        return corners;
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list.get()));
    int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    for (int i = 0; i < count; i++) {
        xcb_window_t window = windows[i];
        if (window == self || window_class(c, window) != ours)
            continue;
        auto attributes =
            own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        auto at = own(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
        if (at)
            corners.emplace_back(at->dst_x, at->dst_y);
    }
    return corners;
}

} // namespace

QPoint cascade_corner(QWidget* host, QPoint corner)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return corner;
    std::vector<QPoint> others =
        sibling_corners(x11->connection(), static_cast<xcb_window_t>(host->winId()));
    auto taken = [&](QPoint at) {
        for (QPoint other : others) {
            if (std::abs(other.x() - at.x()) < kStep / 2 &&
                std::abs(other.y() - at.y()) < kStep / 2)
                return true;
        }
        return false;
    };
    // A few steps at most: a screen full of windows is the user's choice.
    for (int i = 0; i < 16 && taken(corner); i++)
        corner += QPoint(kStep, kStep);
    return corner;
}
