// Copying fields from the visible panel of one side to the visible panel of
// the other; in ALL mode, for every file in turn.
#include "TagViewer_window.h"

#include "Mp3Tag.h"
#include "TagText.h"

#include <Beep.h>
#include <Entry.h>
#include <File.h>
#include <UTF8.h>

#include <stdio.h>

struct copy_operation {
    uint32 code;
    Field field;
    bool to_right;
    const char* loop_trace;
};

static const copy_operation kCopyOperations[] = {
    {MSG_ARTIST_RIGHT, Artist, true, "arig:loop: %d\n"},
    {MSG_TITLE_RIGHT, Title, true, "trig:loop: %d\n"},
    {MSG_ALBUM_RIGHT, Album, true, "lrig:loop: %d\n"},
    {MSG_YEAR_RIGHT, Year, true, "yrig:loop: %d\n"},
    {MSG_COMMENT_RIGHT, Comment, true, "crig:loop: %d\n"},
    {MSG_ARTIST_LEFT, Artist, false, "alef:loop: %d\n"},
    {MSG_TITLE_LEFT, Title, false, "tlef:loop: %d\n"},
    {MSG_ALBUM_LEFT, Album, false, "llef:loop: %d\n"},
    {MSG_YEAR_LEFT, Year, false, "ylef:loop: %d\n"},
    {MSG_COMMENT_LEFT, Comment, false, "clef:loop: %d\n"},
};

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
    for (const copy_operation& operation : kCopyOperations) {
        if (operation.code == code) {
            name << "ALL copy of " << kFields[operation.field].name
                 << (operation.to_right ? " to the right" : " to the left");
        }
    }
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
            printf("failure: %s not copied: %s: Latin-1 has no \"%s\" (U+%04X)\n",
                   kFields[field].name,
                   target == Tags && current != NULL ? current->path() : kPanelNames[target],
                   utf8_of(lacking).c_str(), static_cast<unsigned int>(lacking));
            return;
        }
    }
    destination->SetText(text.String());
}

void TagViewer_window::copy_field(uint32 code)
{
    const copy_operation* operation = NULL;
    for (const copy_operation& candidate : kCopyOperations) {
        if (candidate.code == code)
            operation = &candidate;
    }
    if (operation == NULL)
        return;

    if (!all_mode) {
        single_copy(operation->field, operation->to_right);
        return;
    }

    // Every file in turn: load it, copy, save it. The file that was current
    // before is neither saved first nor returned to.
    all_mode = false;
    // While one file is saved, the next ones are opened and read as the
    // load will open and read them.
    BFileReadAhead ahead(file_list, B_READ_WRITE, kLoadedAttributes, kFieldCount + 1,
                         kTagBlockSize);
    int32 last = file_list->CountItems() - 1;
    batching = true;
    for (int32 index = 0; index <= last; index++) {
        printf(operation->loop_trace, static_cast<int>(index));
        position = index;
        write_pending_of(*static_cast<entry_ref*>(file_list->ItemAt(index)));
        read_file();
        single_copy(operation->field, operation->to_right);
        save();
    }
    write_pending();
    batching = false;
    all_mode = true;
}

void TagViewer_window::arig()
{
    copy_field(MSG_ARTIST_RIGHT);
}
void TagViewer_window::trig()
{
    copy_field(MSG_TITLE_RIGHT);
}
void TagViewer_window::lrig()
{
    copy_field(MSG_ALBUM_RIGHT);
}
void TagViewer_window::yrig()
{
    copy_field(MSG_YEAR_RIGHT);
}
void TagViewer_window::crig()
{
    copy_field(MSG_COMMENT_RIGHT);
}
void TagViewer_window::alef()
{
    copy_field(MSG_ARTIST_LEFT);
}
void TagViewer_window::tlef()
{
    copy_field(MSG_TITLE_LEFT);
}
void TagViewer_window::llef()
{
    copy_field(MSG_ALBUM_LEFT);
}
void TagViewer_window::ylef()
{
    copy_field(MSG_YEAR_LEFT);
}
void TagViewer_window::clef()
{
    copy_field(MSG_COMMENT_LEFT);
}

void TagViewer_window::mrig()
{
    arig();
    trig();
    lrig();
    yrig();
    crig();
}

void TagViewer_window::mlef()
{
    alef();
    tlef();
    llef();
    ylef();
    clef();
}
