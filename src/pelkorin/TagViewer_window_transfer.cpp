// Copying fields from the visible panel of one side to the visible panel of
// the other; in ALL mode, for every file in turn.
#include "TagViewer_window.h"

#include "Mp3Tag.h"
#include "TagText.h"

#include <Beep.h>
#include <Entry.h>
#include <File.h>
#include <Termination.h>
#include <UTF8.h>
#include <WorkQueue.h>

#include <stdio.h>
#include <string.h>

// The threads a batch's saves are found, read and written on.
static const size_t kSaveThreads = 16;

// The field and direction a copy button's message asks for; false for any
// other message.
static bool copy_of(uint32 code, Field* field, bool* toRight)
{
    for (int index = 0; index < kFieldCount; index++) {
        for (int right = 0; right < 2; right++) {
            if (kFieldCopies[index].code[right] == code) {
                *field = static_cast<Field>(index);
                *toRight = right != 0;
                return true;
            }
        }
    }
    return false;
}

BString TagViewer_window::action_name(uint32 code) const
{
    switch (code) {
    case MSG_SAVE:
        return "Save";
    case MSG_NEXT:
        return "Next";
    case MSG_PREV:
        return "Prev";
    }
    // Only a copy in ALL mode saves.
    BString name;
    if (code == MSG_ALL_RIGHT || code == MSG_ALL_LEFT) {
        name << "ALL copy of all five"
             << (code == MSG_ALL_RIGHT ? " to the right" : " to the left");
    }
    Field field;
    bool toRight;
    if (copy_of(code, &field, &toRight))
        name << "ALL copy of " << kFields[field].name
             << (toRight ? " to the right" : " to the left");
    return name;
}

void TagViewer_window::single_copy(Field field, bool toRight)
{
    int32 left = left_tabs->ActiveTab();
    int32 right = right_tabs->ActiveTab();
    if (left < 0 || left > 1 || right < 0 || right > 1)
        return;

    Panel leftPanel = left == 0 ? Tags : LeftForm;
    Panel rightPanel = right == 0 ? Attributes : RightForm;
    MTextControl* source = controls[toRight ? leftPanel : rightPanel][field];
    MTextControl* destination = controls[toRight ? rightPanel : leftPanel][field];

    // A tag that could not be read shows nothing of the file: copying that
    // nothing would erase what the attribute holds.
    entry_ref* current = static_cast<entry_ref*>(file_list->ItemAt(position));
    if (toRight && leftPanel == Tags && current != NULL &&
        (tag == NULL || tag->InitCheck() != B_OK)) {
        beep();
        printf("failure: nothing copied: the tag of %s was not read\n", current->path());
        return;
    }

    // The text goes over as typing it into the destination would store it:
    // Latin-1 on the tag's side, UTF-8 on the attributes'.
    Panel target = toRight ? rightPanel : leftPanel;
    BString text;
    if (!feeds_tag(target)) {
        text = attribute_side_text(source->Text());
    } else {
        uint32 lacking = 0;
        if (!tag_side_text(source->Text(), &text, &lacking)) {
            // Stored as it is, it would read garbled in every player; the
            // destination keeps its text and the user is told which one.
            beep();
            const char* where =
                target == Tags && current != NULL ? current->path() : kPanelNames[target];
            printf("failure: %s not copied: %s: Latin-1 has no \"%s\" (U+%04X)\n",
                   kFields[field].name, where, utf8_of(lacking).c_str(),
                   static_cast<unsigned int>(lacking));
            if (failures.not_copied++ == 0) {
                const char* slash = strrchr(where, '/');
                failures.copy_refusal = "";
                failures.copy_refusal << kFields[field].name << " not copied into "
                                      << (slash != NULL ? slash + 1 : where)
                                      << ": the tag's Latin-1 has no \"" << utf8_of(lacking).c_str()
                                      << "\".";
            }
            return;
        }
    }
    destination->SetText(text.String());
}

void TagViewer_window::copy_field(uint32 code)
{
    Field field;
    bool toRight;
    if (!copy_of(code, &field, &toRight))
        return;

    if (!all_mode) {
        single_copy(field, toRight);
        return;
    }

    // Every file in turn: load it, copy, save it. The file that was current
    // before is neither saved first nor returned to.
    all_mode = false;
    // While one file is saved, the next ones are opened and read as the
    // load will open and read them; each save finds its file again by its
    // path on the queue before it writes.
    BFileReadAhead ahead(file_list, B_READ_WRITE, kLoadedAttributes.data(),
                         static_cast<int32>(kLoadedAttributes.size()), kTagBlockSize, true);
    // Saves wait on the disk or the share, not on a processor: many at once.
    BWorkQueue queue(kSaveThreads);
    saves = &queue;
    int32 last = file_list->CountItems() - 1;
    for (int32 index = 0; index <= last; index++) {
        // A request to end takes the files in hand to their end, not the
        // rest of the batch.
        if (termination_requested())
            write_pending();
        printf(kFieldCopies[field].loop_trace[toRight], static_cast<int>(index));
        position = index;
        write_pending_of(*static_cast<entry_ref*>(file_list->ItemAt(index)));
        read_file();
        single_copy(field, toRight);
        save();
    }
    write_pending();
    saves = nullptr;
    all_mode = true;
}

void TagViewer_window::copy_all(bool toRight)
{
    // Row by row as the buttons stand, each as its own button would.
    for (Field field : kScreenOrder)
        copy_field(kFieldCopies[field].code[toRight]);
}
