// Stepping through the selection with Next and Prev, the position text,
// Play, and the ALL-mode switch that a modifier change makes.
#include "TagViewer_window.h"

#include <Beep.h>
#include <Entry.h>
#include <Roster.h>

#include <stdio.h>

// Shows the 0-based `index` as "number/count", e.g. 3/12.
void TagViewer_window::update_pos_view(long index)
{
    int32 count = file_list->CountItems();

    BString text;
    if (count == 0) {
        // No file: there is no current number to show either.
        text << "0/0";
    } else {
        text << static_cast<int32>(index + 1);
        text << "/";
        text << count;
    }
    pos_view->SetText(text.String());
    printf("%s\n", text.String());
}

void TagViewer_window::next()
{
    save();

    if (position < file_list->CountItems() - 1) {
        position++;
        printf("position++ %d\n", static_cast<int>(position));
        if (file_list->ItemAt(position) == NULL) {
            beep();
            printf("file_ref == NULL\n");
            position--;
            return;
        }
    } else {
        // Past the last file: wrap around to the first.
        beep();
        if (file_list->ItemAt(0) == NULL) {
            printf("first file_ref == NULL\n");
            return;
        }
        position = 0;
    }

    read_file();
    update_pos_view(position);
}

void TagViewer_window::prev()
{
    save();

    if (position > 0) {
        position--;
        printf("position-- %d\n", static_cast<int>(position));
        if (file_list->ItemAt(position) != NULL) {
            read_file();
            update_pos_view(position);
        } else {
            beep();
            printf("file_ref == NULL\n");
            position++;
        }
    } else {
        // Before the first file: wrap around to the last.
        beep();
        int32 last = file_list->CountItems() - 1;
        if (file_list->ItemAt(last) == NULL) {
            printf("last file_ref == NULL\n");
            return;
        }
        position = last;
        read_file();
        update_pos_view(position);
    }
}

void TagViewer_window::play()
{
    entry_ref* current = static_cast<entry_ref*>(file_list->ItemAt(position));
    if (current == NULL) {
        beep();
        printf("failure: not played: no file\n");
        return;
    }

    entry_ref ref = *current;
    // No player (the kit beeps for that), or one that would not start.
    if (be_roster->Launch(&ref, NULL, NULL) != B_OK)
        printf("failure: not played: %s\n", ref.path());
}

void TagViewer_window::modifiers_changed()
{
    if (!all_mode) {
        all_mode = true;
        pos_view->SetText("ALL");
    } else {
        update_pos_view(position);
        all_mode = false;
    }
    // The mode shows at a glance, and a screen reader tells it on each button.
    const char* every = all_mode ? "ALL mode: acts on every file of the selection" : NULL;
    copy_frame->SetEmphasis(every);
    pos_view->SetEmphasis(every);
}
