// Which files the editor works on: those it is opened with and those dropped
// on it later. Only MP3 files are taken.
#include "TagViewer_window.h"

#include <Beep.h>
#include <Entry.h>
#include <Node.h>

#include <stdio.h>

// Takes the MP3 files out of the message's "refs", in order; the rest are
// beeped away. The message holds no "refs" afterwards.
void TagViewer_window::get_refs(BMessage* message)
{
    entry_ref ref;
    while (message->FindRef("refs", &ref) == B_OK) {
        BNode node(&ref);
        if (node.InitCheck() != B_OK) {
            // Gone, or never there.
            beep();
            printf("failure: not taken in: %s: ", ref.path());
            trace_status(node.InitCheck());
        } else if (!node.IsFile()) {
            // A folder may carry a type too. Neither it nor a FIFO or a
            // device has a tag to edit, and a read of a FIFO or a device
            // may wait without end.
            beep();
            printf("Not a file: %s\n", ref.path());
        } else if (is_mpeg_file(node)) {
            file_list->AddItem(new entry_ref(ref));
        }
        message->RemoveData("refs", 0);
    }
}

// New files go behind the ones we have. The current file stays as it is,
// unless there was none: then the first new one is loaded.
void TagViewer_window::files_dropped(BMessage* message)
{
    bool hadFiles = file_list->CountItems() > 0;
    get_refs(message);
    if (!hadFiles && file_list->CountItems() > 0)
        read_file();
    update_pos_view(position);
}
