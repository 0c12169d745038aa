// Which window system the application shows its windows on. X11 wherever an
// X server is reachable, XWayland in a Wayland session too: there a program
// may place its own windows and learn where they stand, which Wayland lets
// no program do. Wayland alone where there is no X server. Neither: a line
// that says what is missing, instead of Qt's abort.
#include "DisplayChoice.h"

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool set(const char* name)
{
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0';
}

// Whether a server answers on the local socket `path`: Linux's abstract
// name first, as X servers listen on both, then the file.
bool socket_answers(const std::string& path)
{
    for (bool abstract : {true, false}) {
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        size_t start = abstract ? 1 : 0;
        if (start + path.size() >= sizeof address.sun_path)
            return false;
        memcpy(address.sun_path + start, path.data(), path.size());
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true; // not ours to judge: Qt tries
        socklen_t length =
            static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + start + path.size());
        int connected;
        do {
            connected = connect(fd, reinterpret_cast<struct sockaddr*>(&address), length);
        } while (connected != 0 && errno == EINTR);
        close(fd);
        if (connected == 0)
            return true;
    }
    return false;
}

// Whether DISPLAY names an X server that runs. A DISPLAY left over from a
// session that ended makes Qt abort with a core dump; only a display on
// this machine's own sockets (":0", "unix:0.1") is looked at, one over the
// network is Qt's to reach.
bool x_server_answers()
{
    const char* display = getenv("DISPLAY");
    const char* colon = strrchr(display, ':');
    if (colon == nullptr)
        return true;
    std::string host(display, static_cast<size_t>(colon - display));
    if (!host.empty() && host != "unix")
        return true;
    std::string number(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return true;
    return socket_answers("/tmp/.X11-unix/X" + number);
}

// What DISPLAY lacks, for a line to the user.
std::string display_unanswered()
{
    return std::string("DISPLAY=") + getenv("DISPLAY") + " names no X server that runs";
}

// The compositor's socket, as Qt's Wayland plug-in finds it; empty when
// there is none to find.
std::string wayland_socket()
{
    const char* name = getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        // Qt takes Wayland in a Wayland session, and then its default name.
        const char* session = getenv("XDG_SESSION_TYPE");
        if (session == nullptr || strcmp(session, "wayland") != 0)
            return {};
        name = "wayland-0";
    }
    if (name[0] == '/')
        return name;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    return std::string(runtime) + "/" + name;
}

bool wayland_running()
{
    std::string socket = wayland_socket();
    struct stat st;
    return !socket.empty() && stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Qt's Wayland plug-in (Debian's qt6-wayland), where Qt looks for it.
bool wayland_plugin_installed()
{
    QStringList folders;
    if (const char* extra = getenv("QT_PLUGIN_PATH"))
        folders = QString::fromLocal8Bit(extra).split(':', Qt::SkipEmptyParts);
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    for (const QString& folder : folders) {
        if (!QDir(folder + "/platforms").entryList({"libqwayland*.so"}, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// What a user's QT_QPA_PLATFORM cannot reach, or empty. Only X11 and
// Wayland are looked at; any other platform is Qt's to start.
std::string chosen_unreachable(const char* chosen)
{
    bool other = false;
    bool reachable = false;
    std::string missing;
    for (const QString& entry : QString::fromLocal8Bit(chosen).split(';', Qt::SkipEmptyParts)) {
        QString name = entry.section(':', 0, 0);
        if (name == "xcb") {
            if (!set("DISPLAY"))
                missing = "DISPLAY is not set";
            else if (!x_server_answers())
                missing = display_unanswered();
            else
                reachable = true;
        } else if (name.startsWith("wayland")) {
            if (!wayland_running())
                missing = "no Wayland compositor runs (WAYLAND_DISPLAY)";
            else if (!wayland_plugin_installed())
                missing = "Qt's Wayland plug-in is not installed (Debian: qt6-wayland)";
            else
                reachable = true;
        } else {
            other = true;
        }
    }
    if (other || reachable || missing.empty())
        return {};
    return "no display: QT_QPA_PLATFORM=" + std::string(chosen) + " but " + missing +
           "; set DISPLAY to an X server's display, or QT_QPA_PLATFORM=offscreen to run "
           "without one";
}

} // namespace

display_choice choose_display()
{
    display_choice choice;
    const char* chosen = getenv("QT_QPA_PLATFORM");
    if (chosen != nullptr && chosen[0] != '\0') {
        choice.missing = chosen_unreachable(chosen);
        return choice;
    }
    bool stale = false;
    if (set("DISPLAY")) {
        if (x_server_answers()) {
            choice.platform = "xcb";
            return choice;
        }
        stale = true;
    }
    if (wayland_running()) {
        if (wayland_plugin_installed()) {
            choice.platform = "wayland";
            return choice;
        }
        choice.missing =
            "no display: " + (stale ? display_unanswered() : std::string("DISPLAY is not set")) +
            ", and Wayland needs Qt's Wayland plug-in, which is "
            "not installed (Debian: qt6-wayland); set DISPLAY to an X server's "
            "display (XWayland's in a Wayland session), or install qt6-wayland";
        return choice;
    }
    if (stale) {
        choice.missing = "no display: " + display_unanswered() +
                         " and no Wayland compositor runs (WAYLAND_DISPLAY); start it in a "
                         "desktop session, or set DISPLAY to a running X server's display";
        return choice;
    }
    choice.missing = "no display: DISPLAY is not set and no Wayland compositor runs "
                     "(WAYLAND_DISPLAY); start it in a desktop session, or set DISPLAY to an "
                     "X server's display (such as DISPLAY=:0)";
    return choice;
}

void exit_without_display(const std::string& missing)
{
    // The trace so far goes out first, as at any other end.
    fflush(stdout);
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, missing.c_str());
    fflush(stderr);
    // Threads of the program may be running (tracker-run loads the add-on
    // beside the start): nothing of the process is torn down.
    _exit(2);
}
