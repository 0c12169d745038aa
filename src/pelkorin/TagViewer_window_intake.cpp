// Which files the editor works on: those it is opened with and those dropped
// on it later. Only MP3 files are taken.
#include "TagViewer_window.h"

#include <Beep.h>
#include <Entry.h>
#include <Node.h>

#include <memory>
#include <stdio.h>
#include <vector>

// How many refs are looked at together: enough to share among processors,
// few enough that their copies stay small.
static const int32 kGlanceCount = 16384;

// Takes the MP3 files out of the message's "refs", in order; the rest are
// beeped away. The message holds no "refs" afterwards.
void TagViewer_window::get_refs(BMessage* message)
{
    std::vector<entry_ref> refs;
    std::unique_ptr<bool[]> typed(new bool[kGlanceCount]);
    for (;;) {
        refs.clear();
        entry_ref ref;
        for (int32 i = 0; i < kGlanceCount && message->FindRef("refs", i, &ref) == B_OK; i++)
            refs.push_back(ref);
        if (refs.empty())
            return;
        // All looked at together first, on several processors for a long
        // selection: a typed MP3 file is then taken without a second look.
        glance_at_files(refs.data(), refs.size(), TYPE_ATTRIBUTE, kTypeBufferSize, is_mpeg_type,
                        typed.get());
        for (size_t i = 0; i < refs.size(); i++) {
            if (typed[i] || take_in(refs[i]))
                file_list->AddItem(new entry_ref(refs[i]));
            message->RemoveData("refs", 0);
        }
    }
}

// One file looked at on its own, which says why it is not taken.
bool TagViewer_window::take_in(const entry_ref& ref)
{
    BNode node(&ref);
    if (node.InitCheck() != B_OK) {
        // Gone, or never there.
        beep();
        printf("failure: not taken in: %s: ", ref.path());
        trace_status(node.InitCheck());
        return false;
    }
    if (!node.IsFile()) {
        // A folder may carry a type too. Neither it nor a FIFO or a
        // device has a tag to edit, and a read of a FIFO or a device
        // may wait without end.
        beep();
        printf("Not a file: %s\n", ref.path());
        return false;
    }
    return is_mpeg_file(node);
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
