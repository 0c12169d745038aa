// Where the window stood when it was last closed.
#include "TagViewer_window.h"

#include <Entry.h>
#include <File.h>
#include <FindDirectory.h>
#include <Path.h>
#include <Screen.h>

#include <stdio.h>
#include <string>

static const char* kSettingsName = "Brevikstad-Pelkorin";
static const char* kNewSettingsName = "Brevikstad-Pelkorin.new";

// True when a window of `frame`'s size with its corner at `corner` would
// show at least partly in the usable area of some screen.
static bool on_some_screen(BPoint corner, BRect frame)
{
    float right = corner.x + frame.Width();
    float bottom = corner.y + frame.Height();
    int32 screens = BScreen::CountScreens();
    for (int32 i = 0; i < screens; i++) {
        BRect area = BScreen::AvailableFrame(i);
        if (corner.x <= area.right && right >= area.left && corner.y <= area.bottom &&
            bottom >= area.top)
            return true;
    }
    return false;
}

// True when the regular file at `path` holds exactly `bytes`.
static bool holds(const char* path, const std::string& bytes)
{
    BFile file(path, B_READ_ONLY);
    int64 size;
    if (file.InitCheck() != B_OK || !file.IsFile() || file.GetSize(&size) != B_OK ||
        size != static_cast<int64>(bytes.size()))
        return false;
    std::string stored(bytes.size() + 1, '\0');
    return file.Read(&stored[0], stored.size()) == static_cast<ssize_t>(bytes.size()) &&
           stored.compare(0, bytes.size(), bytes) == 0;
}

void TagViewer_window::restore_position()
{
    BMessage settings;

    BPath path;
    if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &path, false) == B_OK &&
        path.Append(kSettingsName) == B_OK) {
        // Anything but a regular file (a FIFO, a device) is not read: it
        // could keep the window from opening.
        BFile file(path.Path(), B_READ_ONLY);
        if (file.InitCheck() == B_OK && file.IsFile())
            settings.Unflatten(&file);
    }

    // A corner from another screen setup could put the window where nobody
    // can reach it; then it opens where it was made.
    BPoint corner;
    if (settings.FindPoint("winloc", &corner) == B_OK && on_some_screen(corner, Frame()))
        MoveTo(corner);
}

void TagViewer_window::store_position()
{
    // Where the window system does not tell where the window stands, its
    // corner is none the user chose: the last real place stays stored.
    if (!BScreen::KnowsWindowPlaces())
        return;

    BMessage settings;
    settings.AddPoint("winloc", Frame().LeftTop());

    // A new account has no settings folder yet: it is made, as the desktop's
    // rules for it say (only its owner may enter it).
    BPath directory;
    if (find_directory(B_COMMON_SETTINGS_DIRECTORY, &directory, true) != B_OK)
        return;
    BPath path(directory.Path(), kSettingsName);
    BPath newPath(directory.Path(), kNewSettingsName);

    // A window closed where the settings already put it has nothing to
    // store: closing then writes nothing and waits for no disk.
    std::string bytes;
    if (settings.Flatten(&bytes) == B_OK && holds(path.Path(), bytes))
        return;

    // Written beside the old file and then put in its place, so that a
    // write that fails half way leaves the old settings as they were.
    // Made afresh, never opened through what already stands there: a link
    // there would have its target overwritten. One left by a program that
    // died half way is removed (a link itself, not what it points at).
    bool written;
    {
        const uint32 mode = B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS;
        BFile file(newPath.Path(), mode);
        if (file.InitCheck() == B_FILE_EXISTS && remove(newPath.Path()) == 0)
            file.SetTo(newPath.Path(), mode);
        if (file.InitCheck() != B_OK)
            return;
        written = settings.Flatten(&file) == B_OK && file.Sync() == B_OK;
    }

    BEntry entry(newPath.Path());
    if (!written || entry.Rename(path.Path(), true) != B_OK)
        remove(newPath.Path());
}
