// Moving song information between the current file and the window.
#include "TagViewer_window.h"

#include "Mp3Tag.h"

#include <Beep.h>
#include <Entry.h>
#include <Node.h>
#include <Path.h>

#include <stdio.h>
#include <string.h>

void TagViewer_window::clear_panel(Panel panel)
{
    for (int32 field = 0; field < kFieldCount; field++)
        controls[panel][field]->SetText("");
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
        for (int32 field = 0; field < kFieldCount; field++)
            controls[Tags][field]->SetText(tag->field_text((Field)field));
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

// A save could not write `what` into the file: a beep and one line that
// names the file and why.
static void report_not_written(const char* what, const entry_ref& ref, status_t status)
{
    beep();
    printf("failure: %s not written: %s: ", what, ref.path());
    if (status == TAG_CUT_SHORT)
        printf("the file is shorter than when it was loaded\n");
    else if (status == MIME_MISMATCH)
        printf("File was not 'audio/x-mpeg'.\n");
    else if (TagViewer_window::status_name(status) != NULL)
        TagViewer_window::error_check("", status);
    else
        printf("status %ld\n", (long)status);
}

void TagViewer_window::save()
{
    printf("save()\n");

    entry_ref* current = (entry_ref*)file_list->ItemAt(position);
    if (current == NULL || tag == NULL)
        return;

    // A field the user did not change is not written, so that looking at a
    // file changes nothing and what other programs wrote meanwhile stays.
    save_changes changes;
    if (!find_changes(&changes))
        return;
    entry_ref ref = *current;
    save_target target;
    open_target(ref, changes, &target);
    write_changes(ref, changes, &target);
}

bool TagViewer_window::find_changes(save_changes* changes)
{
    for (int32 field = 0; field < kFieldCount; field++) {
        changes->tag[field] = tag->differs((Field)field, controls[Tags][field]->Text());
        changes->attribute[field] = attr_values[field] != controls[Attributes][field]->Text();
        changes->any_tag |= changes->tag[field];
        changes->any_attribute |= changes->attribute[field];
    }
    return changes->any_tag || changes->any_attribute;
}

// The file is looked up again by its path: another program may have put a
// new one in its place, or grown or cut it, since the load.
void TagViewer_window::open_target(const entry_ref& ref, const save_changes& changes,
                                   save_target* target)
{
    if (changes.any_tag)
        target->tag_status = tag->Relocate();
    if (!changes.any_attribute)
        return;
    if (target->tag_status == B_OK) {
        target->node = tag->file;
        target->node_status = B_OK;
        return;
    }
    // A node looks the path up again, unless the load was in this same
    // stretch of work (one step of an ALL batch): then the record's open
    // file is the file at the path.
    target->node_status = target->attribute_node.SetTo(&ref);
    if (target->node_status == B_OK)
        target->node = &target->attribute_node;
}

void TagViewer_window::write_changes(const entry_ref& ref, const save_changes& changes,
                                     save_target* target)
{
    if (changes.any_tag) {
        status_t status = target->tag_status;
        if (status == B_OK) {
            // The changed fields go onto the block as it is now; the others
            // keep what the file holds. A block not written leaves the
            // record's texts as they were, so the next save tries again.
            char before[kFieldCount][31];
            for (int32 field = 0; field < kFieldCount; field++)
                strcpy(before[field], tag->field_text((Field)field));
            for (int32 field = 0; field < kFieldCount; field++) {
                if (changes.tag[field])
                    // strncpy_space only reads its source.
                    tag->strncpy_space((char*)controls[Tags][field]->Text(),
                                       tag->raw + kFields[field].tag_offset,
                                       tag->field_text((Field)field), kFields[field].tag_width);
            }
            status = tag->WriteToDisk();
            tag->Unlock();
            if (status != B_OK) {
                for (int32 field = 0; field < kFieldCount; field++)
                    strcpy(tag->field_text((Field)field), before[field]);
            }
        }
        if (status != B_OK)
            report_not_written("tag", ref, status);
    }

    if (changes.any_attribute) {
        if (target->node == NULL) {
            report_not_written("attributes", ref, target->node_status);
            return;
        }
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.attribute[field])
                continue;
            const char* text = controls[Attributes][field]->Text();
            if (write_attribute(*target->node, (Field)field, text))
                attr_values[field] = text;
        }
    }
}
