// Moving song information between the current file and the window.
#include "TagViewer_window.h"

#include "Mp3Tag.h"
#include "TagText.h"

#include <Beep.h>
#include <Entry.h>
#include <Node.h>
#include <Path.h>

#include <stdio.h>

void TagViewer_window::clear_panel(Panel panel)
{
    for (int32 field = 0; field < kFieldCount; field++)
        controls[panel][field]->SetText("");
}

// The Tags panel shows the record's texts: what the file's tag holds.
void TagViewer_window::show_tag()
{
    for (int32 field = 0; field < kFieldCount; field++)
        controls[Tags][field]->SetText(tag->field_text((Field)field));
}

void TagViewer_window::read_file()
{
    printf("read_tags()\n");

    entry_ref* current = (entry_ref*)file_list->ItemAt(position);
    if (current == NULL) {
        // No file was taken in: there is nothing to load.
        printf("leaving read_file()\n");
        return;
    }
    entry_ref ref = *current;

    BEntry entry;
    BPath path;
    if (entry.SetTo(&ref, false) != B_OK || path.SetTo(&entry) != B_OK) {
        beep();
    } else {
        name_view->SetText(path.Leaf());
        BString folder(path.Path());
        folder.RemoveLast(path.Leaf());
        path_view->SetText(folder.String());
    }

    delete tag;
    tag = new Mp3Tag(&ref);
    if (tag->InitCheck() != B_OK) {
        beep();
        // Whatever the panel showed belongs to another file.
        clear_panel(Tags);
    } else {
        show_tag();
    }

    BNode node;
    bool nodeOpen = node.SetTo(&ref) == B_OK;
    if (!nodeOpen)
        beep();
    for (int32 field = 0; field < kFieldCount; field++) {
        BString text;
        // A field not read from this file is emptied, so that a save
        // cannot give it another file's value.
        if (!nodeOpen || !read_attribute(node, (Field)field, &text))
            text = "";
        attr_values[field] = text;
        controls[Attributes][field]->SetText(text.String());
    }

    printf("leaving read_file()\n");
}

void TagViewer_window::save()
{
    printf("save()\n");

    entry_ref* current = (entry_ref*)file_list->ItemAt(position);
    if (current == NULL || tag == NULL)
        return;

    // strncpy_space only reads its source, cut here on a whole character.
    for (int32 field = 0; field < kFieldCount; field++) {
        const char* text = controls[Tags][field]->Text();
        BString fit(text, (int32)tag_text_fit(text, kFields[field].tag_width));
        tag->strncpy_space((char*)fit.String(), tag->raw + kFields[field].tag_offset,
                           tag->field_text((Field)field), kFields[field].tag_width);
    }
    status_t status = tag->WriteToDisk();
    if (status != B_OK) {
        beep();
        error_check("failure: tag not written: ", status);
    }
    // A text longer than its field shows as it was cut.
    if (tag->InitCheck() == B_OK)
        show_tag();

    entry_ref ref = *current;
    BNode node;
    if (node.SetTo(&ref) != B_OK) {
        beep();
        return;
    }
    for (int32 field = 0; field < kFieldCount; field++)
        write_attribute(node, (Field)field, controls[Attributes][field]->Text());
}
