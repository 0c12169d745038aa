// Moving song information between the current file and the window.
#include "TagViewer_window.h"

#include "Mp3Tag.h"
#include "TagText.h"

#include <Beep.h>
#include <Entry.h>
#include <History.h>
#include <Node.h>
#include <Path.h>
#include <Termination.h>

#include <stdio.h>
#include <string.h>

// `what` of the file could not be read or written (`done`): a beep and one
// line that names the file and why.
static void report_failure(const char* what, const char* done, const entry_ref& ref,
                           status_t status)
{
    beep();
    printf("failure: %s not %s: %s: ", what, done, ref.path());
    if (status == TAG_CUT_SHORT)
        printf("the file is shorter than when it was loaded\n");
    else if (status == MIME_MISMATCH)
        printf("File was not 'audio/x-mpeg'.\n");
    else
        TagViewer_window::trace_status(status);
}

void TagViewer_window::clear_panel(Panel panel)
{
    for (int32 field = 0; field < kFieldCount; field++)
        controls[panel][field]->SetText("");
}

// The Tags panel shows the record's texts: what the file's tag holds.
void TagViewer_window::show_tag()
{
    for (int32 field = 0; field < kFieldCount; field++)
        controls[Tags][field]->SetText(tag->field_text(static_cast<Field>(field)));
}

void TagViewer_window::read_file()
{
    printf("read_tags()\n");

    entry_ref* current = static_cast<entry_ref*>(file_list->ItemAt(position));
    if (current == NULL) {
        // No file was taken in: there is nothing to load.
        printf("leaving read_file()\n");
        return;
    }
    entry_ref ref = *current;

    BEntry entry;
    BPath path;
    status_t named = entry.SetTo(&ref, false);
    if (named == B_OK)
        named = path.SetTo(&entry);
    if (named != B_OK) {
        report_failure("name", "read", ref, named);
    } else {
        name_view->SetText(path.Leaf());
        BString folder(path.Path());
        folder.RemoveLast(path.Leaf());
        path_view->SetText(folder.String());
    }

    delete tag;
    tag = new Mp3Tag(&ref);
    if (tag->InitCheck() != B_OK) {
        report_failure("tag", "read", ref, tag->InitCheck());
        // Whatever the panel showed belongs to another file.
        clear_panel(Tags);
    } else {
        show_tag();
    }

    BNode node;
    status_t nodeStatus = node.SetTo(&ref);
    bool nodeOpen = nodeStatus == B_OK;
    if (!nodeOpen)
        report_failure("attributes", "read", ref, nodeStatus);
    for (int32 field = 0; field < kFieldCount; field++) {
        BString text;
        // A field not read from this file is emptied, so that a save
        // cannot give it another file's value.
        if (!nodeOpen || !read_attribute(node, static_cast<Field>(field), &text))
            text = "";
        attr_values[field] = text;
        controls[Attributes][field]->SetText(text.String());
    }

    printf("leaving read_file()\n");
}

void TagViewer_window::save()
{
    printf("save()\n");

    entry_ref* current = static_cast<entry_ref*>(file_list->ItemAt(position));
    if (current == NULL || tag == NULL)
        return;

    // A field the user did not change is not written, so that looking at a
    // file changes nothing and what other programs wrote meanwhile stays.
    save_changes changes;
    if (!find_changes(&changes))
        return;
    entry_ref ref = *current;
    // A logout or a kill asking us to end waits until this file is whole:
    // its tag and its attributes all old or all new.
    hold_termination();
    {
        save_target target;
        open_target(ref, changes, &target);
        write_changes(ref, changes, &target);
    }
    release_termination();
}

bool TagViewer_window::find_changes(save_changes* changes)
{
    for (int32 field = 0; field < kFieldCount; field++) {
        const char* text = controls[Tags][field]->Text();
        // Compared as it would be stored: cut on a whole character.
        BString fit(text, static_cast<int32>(tag_text_fit(text, kFields[field].tag_width)));
        changes->tag[field] = tag->differs(static_cast<Field>(field), fit.String());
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
    // A node looks the path up again, unless the load was in the handling
    // of this same message with no wait between (one step of an ALL batch):
    // then the record's open file is the file at the path.
    target->node_status = target->attribute_node.SetTo(&ref);
    if (target->node_status == B_OK)
        target->node = &target->attribute_node;
}

// The journal's name for a status: the trace's, without its line end.
static BString journal_status(status_t status)
{
    BString name;
    const char* text = TagViewer_window::status_name(status);
    if (text != NULL)
        name.SetTo(text, static_cast<int32>(strcspn(text, " \n")));
    else if (status == B_NOT_SUPPORTED)
        name = "B_NOT_SUPPORTED";
    else if (status == TAG_CUT_SHORT)
        name = "the file is shorter than when it was loaded";
    else if (status == MIME_MISMATCH)
        name = "not audio/x-mpeg";
    else
        name << "status " << status;
    return name;
}

// What the save is about to write goes to the journal, with what the file
// holds there now, before anything is written.
void TagViewer_window::record_changes(const save_changes& changes, save_target* target,
                                      BHistoryEntry* history)
{
    bool writesTag = changes.any_tag && target->tag_status == B_OK;
    if (writesTag)
        history->WillWriteTag(tag->raw);
    for (int32 field = 0; target->node != NULL && field < kFieldCount; field++) {
        if (!changes.attribute[field])
            continue;
        const char* text = controls[Attributes][field]->Text();
        history->WillWriteAttr(kFields[field].name, B_STRING_TYPE, text, strlen(text) + 1);
    }
    // The record's file when the tag is written, else the attributes' node;
    // with neither, only the failures are kept.
    status_t status = history->Record(writesTag ? static_cast<BNode*>(tag->file) : target->node);
    if (status != B_OK) {
        beep();
        printf("failure: journal of saves not written: ");
        trace_status(status);
    }
}

void TagViewer_window::write_changes(const entry_ref& ref, const save_changes& changes,
                                     save_target* target)
{
    bool writesTag = changes.any_tag && target->tag_status == B_OK;
    char before[kFieldCount][kFieldTextSize];
    if (writesTag) {
        // The changed fields go onto the block as it is now; the others
        // keep what the file holds. A block not written leaves the
        // record's texts as they were, so the next save tries again.
        for (int32 field = 0; field < kFieldCount; field++)
            strcpy(before[field], tag->field_text(static_cast<Field>(field)));
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.tag[field])
                continue;
            // strncpy_space only reads its source, cut here on a whole
            // character.
            const char* text = controls[Tags][field]->Text();
            BString fit(text, static_cast<int32>(tag_text_fit(text, kFields[field].tag_width)));
            tag->strncpy_space(fit.String(), tag->raw + kFields[field].tag_offset,
                               tag->field_text(static_cast<Field>(field)),
                               kFields[field].tag_width);
        }
    }

    BHistoryEntry history(ref);
    record_changes(changes, target, &history);

    if (changes.any_tag) {
        status_t status = target->tag_status;
        if (writesTag) {
            status = tag->WriteToDisk();
            tag->Unlock();
            if (status == B_OK) {
                // The panel shows what the file holds now: a text longer
                // than its field as it was cut, and the fields another
                // program changed since the load as that program left them.
                tag->read_texts();
                show_tag();
            } else {
                for (int32 field = 0; field < kFieldCount; field++)
                    strcpy(tag->field_text(static_cast<Field>(field)), before[field]);
            }
        }
        if (status != B_OK) {
            report_failure("tag", "written", ref, status);
            history.Failed("tag", journal_status(status).String());
        }
    }

    if (changes.any_attribute) {
        if (target->node == NULL) {
            report_failure("attributes", "written", ref, target->node_status);
            history.Failed("attributes", journal_status(target->node_status).String());
            return;
        }
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.attribute[field])
                continue;
            const char* text = controls[Attributes][field]->Text();
            status_t failure;
            if (write_attribute(*target->node, static_cast<Field>(field), text, &failure))
                attr_values[field] = text;
            else
                history.Failed(kFields[field].name, journal_status(failure).String());
        }
    }
}
