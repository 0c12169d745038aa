// A new window does not hide another window of the same program: where one
// already stands (another invocation's, in this process or another), the
// new one opens a small step down and to the right, as most programs
// cascade. Only the place it opens at changes: the program is not told, and
// what it remembers is where the user leaves the window.
//
// Not every window manager lists its windows (weston's for XWayland does
// not), so the program's shown windows also stand in a small registry of
// their own: a file a window, named by process and window and holding its
// corner, in a folder under $XDG_RUNTIME_DIR that only the user may enter.
// The window manager's list only adds what the registry lacks.
#include "Cascade.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// #pragma mark - The registry

// The registry's folder, opened once (GUI thread); -1 where there is none
// safe to use: no runtime folder, or a folder (or a link) there that is not
// only ours.
int registry_folder()
{
    static int folder = [] {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || runtime[0] != '/')
            return -1;
        std::string path = std::string(runtime) + "/pelkorin-windows";
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 077) == 0)
            return fd;
        if (fd >= 0)
            close(fd);
        return -1;
    }();
    return folder;
}

// The registry's name of each of this process's windows that stands in it.
std::map<const QWidget*, std::string> sEntries;

// Holds the registry for one look and its entry, so that two windows
// opening at once do not both take the same place.
class RegistryLock {
public:
    explicit RegistryLock(int folder) : fFolder(folder)
    {
        if (fFolder >= 0)
            flock(fFolder, LOCK_EX);
    }
    ~RegistryLock()
    {
        if (fFolder >= 0)
            flock(fFolder, LOCK_UN);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    int fFolder;
};

// Writes `corner` as the entry `name`: into a file of its own, then put in
// place, so that a reader never finds half an entry. Nothing that stands
// there already is followed.
void write_entry(int folder, const std::string& name, QPoint corner)
{
    std::string made = "." + name + ".new";
    unlinkat(folder, made.c_str(), 0);
    int fd =
        openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char text[32];
    int length = snprintf(text, sizeof text, "%d %d\n", corner.x(), corner.y());
    bool written = write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    if (!written || renameat(folder, made.c_str(), folder, name.c_str()) != 0)
        unlinkat(folder, made.c_str(), 0);
}

// The corners of the other windows in the registry. Entries of processes
// that have ended (a crash leaves its entry) are removed.
std::vector<QPoint> registered_corners(int folder, const std::string& self)
{
    std::vector<QPoint> corners;
    int listing = dup(folder);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            close(listing);
        return corners;
    }
    rewinddir(dir);
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        int pid = 0;
        unsigned window = 0;
        char end = 0;
        if (name == self || sscanf(name.c_str(), "%d-%u%c", &pid, &window, &end) != 2 || pid <= 0)
            continue;
        if (kill(pid, 0) != 0 && errno == ESRCH) {
            unlinkat(folder, name.c_str(), 0);
            continue;
        }
        int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[32] = {};
        struct stat st;
        ssize_t got =
            fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, text, sizeof text - 1) : -1;
        close(fd);
        int x = 0, y = 0;
        if (got > 0 && sscanf(text, "%d %d", &x, &y) == 2)
            corners.emplace_back(x, y);
    }
    closedir(dir);
    return corners;
}

// Where windows are placed by the program, and the registry means something.
bool placed_by_program()
{
    return QGuiApplication::platformName() == "xcb";
}

// #pragma mark - The window manager's list

// About a title bar's height: the covered window's title shows above.
constexpr int kStep = 24;

template <typename T> using reply_ptr = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> reply_ptr<T> own(T* reply)
{
    return reply_ptr<T>(reply, &std::free);
}

// The class half of a window's WM_CLASS ("instance\0class\0").
QByteArray window_class(xcb_connection_t* c, xcb_window_t window)
{
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply)
        return {};
    QByteArray both(static_cast<const char*>(xcb_get_property_value(reply.get())),
                    xcb_get_property_value_length(reply.get()));
    return both.mid(both.indexOf('\0') + 1).chopped(both.endsWith('\0') ? 1 : 0);
}

// The content corners of the shown windows of this program's class (Qt
// names it after the application) that the window manager lists. The new
// window is not asked for its own: making its X window before it is placed
// would leave it without a position of its own, and weston would place it.
std::vector<QPoint> sibling_corners(xcb_connection_t* c)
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
    QByteArray ours = QCoreApplication::applicationName().toLocal8Bit();
    if (ours.isEmpty())
        return corners;
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(list.get()));
    int count = xcb_get_property_value_length(list.get()) / int(sizeof(xcb_window_t));
    for (int i = 0; i < count; i++) {
        xcb_window_t window = windows[i];
        if (window_class(c, window) != ours)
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
    if (!placed_by_program())
        return corner;
    int folder = registry_folder();
    RegistryLock hold(folder);
    std::string self;
    if (folder >= 0) {
        static unsigned windows = 0;
        auto known = sEntries.find(host);
        self = known != sEntries.end() ? known->second
                                       : std::to_string(getpid()) + "-" + std::to_string(++windows);
    }
    std::vector<QPoint> others;
    if (folder >= 0)
        others = registered_corners(folder, self);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        std::vector<QPoint> listed = sibling_corners(x11->connection());
        others.insert(others.end(), listed.begin(), listed.end());
    }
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
    if (folder >= 0) {
        write_entry(folder, self, corner);
        sEntries[host] = self;
    }
    return corner;
}

void note_window_corner(const QWidget* host, QPoint corner)
{
    auto known = sEntries.find(host);
    if (known == sEntries.end())
        return;
    int folder = registry_folder();
    RegistryLock hold(folder);
    write_entry(folder, known->second, corner);
}

void forget_window(const QWidget* host)
{
    auto known = sEntries.find(host);
    if (known == sEntries.end())
        return;
    unlinkat(registry_folder(), known->second.c_str(), 0);
    sEntries.erase(known);
}
