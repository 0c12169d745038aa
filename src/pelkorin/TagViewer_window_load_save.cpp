// Moving song information between the current file and the window.
#include "TagViewer_window.h"

#include "Mp3Tag.h"
#include "TagText.h"

#include <Beep.h>
#include <Entry.h>
#include <JournalEntry.h>
#include <Node.h>
#include <Notification.h>
#include <Path.h>
#include <Termination.h>
#include <TraceOrder.h>

#include <stdio.h>
#include <string.h>
#include <utility>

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

void save_failures::add(const entry_ref& ref, const char* why, bool notRecorded)
{
    if (failed < static_cast<int32>(sizeof names / sizeof names[0]))
        names[failed] = ref.path();
    if (failed == 0)
        reason = why;
    failed++;
    if (notRecorded)
        refused++;
}

static const char* leaf_of(const BString& path)
{
    const char* slash = strrchr(path.String(), '/');
    return slash != NULL ? slash + 1 : path.String();
}

// One desktop notification for the click whose saves failed: how many of
// how many, the first names, why, and where to see them all. The bell and
// the trace have told each file already; nothing here waits for the user.
void TagViewer_window::tell_failures()
{
    if (failures.failed == 0) {
        tell_copy_refusals();
        return;
    }
    BString summary;
    if (failures.files == 1) {
        summary << "Pelkorin could not save " << leaf_of(failures.names[0]);
    } else {
        summary << "Pelkorin: " << failures.failed << " of " << failures.files
                << " files could not be saved";
    }
    BString body;
    const int32 shown = static_cast<int32>(sizeof failures.names / sizeof failures.names[0]);
    for (int32 i = 0; i < failures.failed && i < shown; i++)
        body << (i > 0 ? ", " : "") << leaf_of(failures.names[i]);
    if (failures.failed > shown)
        body << " and " << (failures.failed - shown) << " more";
    body << ": " << failures.reason.String() << ".";
    if (failures.refused > 0 && failures.refused < failures.failed)
        body << "\n"
             << failures.refused
             << " of them not saved at all: the history of saves cannot be written.";
    if (failures.not_copied > 0)
        body << "\n" << failures.copy_refusal.String();
    if (BJournal::IsOn())
        body << "\nSee them all: pelkorin-history list --failures";
    else
        body << "\nSee them all in the trace.";
    BNotification::Send(summary.String(), body.String());
}

// A copy refused with nothing failing to save: its own notice, so that a
// user without a terminal learns why a field stayed as it was.
void TagViewer_window::tell_copy_refusals()
{
    if (failures.not_copied == 0)
        return;
    BString summary;
    if (failures.not_copied == 1)
        summary << "Pelkorin: a field was not copied";
    else
        summary << "Pelkorin: " << failures.not_copied << " fields were not copied";
    BNotification::Send(summary.String(), failures.copy_refusal.String());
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

    // A record a batch's save still holds is that save's to release.
    if (!tag_pending)
        delete tag;
    tag_pending = false;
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

// A sync of the journal takes 0.1 ms on an idle disk and several on a busy
// one, as long as a few hundred batch steps: a group of 256 files makes it
// a small part of each. A batch holds at most twice that many saves in hand
// (each with its file open, fewer than a desktop allows), enough to keep a
// share busy while one group is written and the next is read.
const size_t TagViewer_window::kSavesPerSync = 256;
const size_t TagViewer_window::kSavesInFlight = 512;

void TagViewer_window::save()
{
    printf("save()\n");

    entry_ref* current = static_cast<entry_ref*>(file_list->ItemAt(position));
    if (current == NULL || tag == NULL)
        return;

    // A field the user did not change is not written, so that looking at a
    // file changes nothing and what other programs wrote meanwhile stays.
    failures.files++;
    save_changes changes;
    if (!find_changes(&changes))
        return;
    // A logout or a kill asking us to end waits until this file is whole:
    // its tag and its attributes all old or all new. In a batch the hold
    // lasts while any save is in hand.
    if (saves == NULL || pending.empty())
        hold_termination();
    std::unique_ptr<pending_save> save(new pending_save);
    save->ref = *current;
    save->changes = changes;
    save->tag = tag;
    take_texts(save.get());
    if (saves == NULL) {
        prepare_save(save.get());
        if (record_save(save.get(), true)) {
            write_save(save.get(), false);
            report_save(save.get());
        }
        release_termination();
        return;
    }
    // The window's record now belongs to the save too, until it is
    // reported; what the save has to tell then belongs here, after its
    // save().
    tag_pending = true;
    pending_save* handed = save.get();
    save->job = saves->Hand([handed] { prepare_save(handed); });
    trace_report_later();
    pending_paths.insert(save->ref.path());
    pending.push_back(std::move(save));
    advance_saves(false);
}

// What the panels hold for the save, taken now: the save is prepared and
// written while the window goes on to the next file.
void TagViewer_window::take_texts(pending_save* save)
{
    for (int32 field = 0; field < kFieldCount; field++) {
        if (save->changes.tag[field]) {
            // Cut on a whole character, as it will be stored.
            const char* text = controls[Tags][field]->Text();
            save->tag_texts[field].SetTo(
                text, static_cast<int32>(tag_text_fit(text, kFields[field].tag_width)));
        }
        if (save->changes.attribute[field])
            save->texts[field] = controls[Attributes][field]->Text();
    }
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
// new one in its place, or grown or cut it, since the load. Any thread.
void TagViewer_window::open_target(const entry_ref& ref, const save_changes& changes,
                                   Mp3Tag* record, save_target* target)
{
    if (changes.any_tag)
        target->tag_status = record->Relocate();
    if (!changes.any_attribute)
        return;
    if (target->tag_status == B_OK) {
        target->node = record->file;
        target->node_status = B_OK;
        return;
    }
    // A node looks the path up again, unless the load was in the handling
    // of this same message with no wait between (one step saved on the
    // window's thread): then the record's open file is the file at the path.
    target->node_status = target->attribute_node.SetTo(&ref);
    if (target->node_status == B_OK)
        target->node = &target->attribute_node;
}

// The journal's name for a status: the trace's, without its line end.
static BString journal_status(status_t status)
{
    if (status == TAG_CUT_SHORT)
        return BString("the file is shorter than when it was loaded");
    if (status == MIME_MISMATCH)
        return BString("not audio/x-mpeg");
    return TagViewer_window::status_label(status);
}

// What a status of the journal means: its folder is what the user can mend.
static const char* journal_words(status_t status)
{
    switch (status) {
    case B_PERMISSION_DENIED:
        return "its folder may not be written, or is not yours";
    case B_LINK_LIMIT:
    case B_NOT_A_DIRECTORY:
        // A link to a folder is refused as not a folder.
        return "its folder is a link or not a folder";
    default:
        return TagViewer_window::status_words(status);
    }
}

// A save that could not be recorded writes nothing, since it could not be
// undone: a beep and a line that says why.
void TagViewer_window::refuse_save(pending_save* save, status_t status)
{
    beep();
    printf("failure: not saved: %s: the history of saves cannot be written: %s (%s)\n",
           save->ref.path(), status_label(status).String(), journal_words(status));
    BString why("the history of saves cannot be written: ");
    why << journal_words(status);
    failures.add(save->ref, why.String(), true);
    save->journal->Failed("file", "not saved: the history of saves cannot be written");
    if (save->writes_tag) {
        save->tag->Unlock();
        for (int32 field = 0; field < kFieldCount; field++)
            strcpy(save->tag->field_text(static_cast<Field>(field)), save->before[field]);
    }
}

// Finds the file again, puts the changed texts onto its block as it is now
// (the other fields keep what the file holds), and reads what the save will
// replace, for its record. Writes nothing. Any thread: it touches only the
// save and its record.
void TagViewer_window::prepare_save(pending_save* save)
{
    const save_changes& changes = save->changes;
    save_target* target = &save->target;
    Mp3Tag* record = save->tag;
    open_target(save->ref, changes, record, target);
    save->writes_tag = changes.any_tag && target->tag_status == B_OK;
    if (save->writes_tag) {
        // A block not written leaves the record's texts as they were, so
        // the next save tries again.
        for (int32 field = 0; field < kFieldCount; field++)
            strcpy(save->before[field], record->field_text(static_cast<Field>(field)));
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.tag[field])
                continue;
            record->strncpy_space(
                save->tag_texts[field].String(), record->raw + kFields[field].tag_offset,
                record->field_text(static_cast<Field>(field)), kFields[field].tag_width);
        }
    }

    save->journal.reset(new BJournalEntry(save->ref));
    if (save->writes_tag)
        save->journal->WillWriteTag(record->raw, kTagMark);
    for (int32 field = 0; field < kFieldCount; field++) {
        if (!changes.attribute[field] || target->node == NULL)
            continue;
        save->journal->WillWriteAttr(kFields[field].name, B_STRING_TYPE,
                                     save->texts[field].String(),
                                     static_cast<size_t>(save->texts[field].Length()) + 1);
    }
    // The record's file when the tag is written, else the attributes' node;
    // with neither, only the failures are kept.
    save->record_node = save->writes_tag ? static_cast<BNode*>(record->file) : target->node;
    save->read_status = save->journal->ReadBefore(save->record_node);
}

// Puts the prepared save into the journal, on the disk at once when
// `durable`. False when it could not be recorded: then nothing is written,
// and a batch reports the refusal in its turn.
bool TagViewer_window::record_save(pending_save* save, bool durable)
{
    status_t status = save->read_status;
    if (status == B_OK)
        status = save->journal->Record(save->record_node, durable);
    if (status == B_OK)
        return true;
    save->read_status = status;
    if (saves == NULL)
        refuse_save(save, status);
    return false;
}

// Writes what the save recorded; with `close`, closes the file after. Any
// thread: what it found is told by report_save.
void TagViewer_window::write_save(pending_save* save, bool close)
{
    const save_changes& changes = save->changes;
    save_target* target = &save->target;
    Mp3Tag* record = save->tag;
    if (save->writes_tag) {
        save->tag_written = record->WriteToDisk();
        record->Unlock();
        if (save->tag_written == B_OK) {
            // The record holds what the file holds now: a text longer than
            // its field as it was cut, and the fields another program
            // changed since the load as that program left them.
            record->read_texts();
        } else {
            for (int32 field = 0; field < kFieldCount; field++)
                strcpy(record->field_text(static_cast<Field>(field)), save->before[field]);
        }
    }
    save->node_found = target->node != NULL;
    if (changes.any_attribute && target->node != NULL) {
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.attribute[field])
                continue;
            const BString& text = save->texts[field];
            save->written[field] =
                target->node->WriteAttr(kFields[field].name, B_STRING_TYPE, 0, text.String(),
                                        static_cast<size_t>(text.Length()) + 1);
        }
    }
    if (close) {
        target->node = NULL;
        target->attribute_node.Unset();
        record->Close();
    }
}

// Tells what the save's writes found: a beep and a line for each failure,
// and the journal's outcome. The panels and attr_values follow only while
// the file is still the window's current one.
void TagViewer_window::report_save(pending_save* save)
{
    const entry_ref& ref = save->ref;
    const save_changes& changes = save->changes;
    save_target* target = &save->target;
    bool current = save->tag == tag;
    BJournalEntry& journal = *save->journal;
    bool failed = false;

    if (changes.any_tag) {
        status_t status = target->tag_status;
        if (save->writes_tag) {
            status = save->tag_written;
            if (status == B_OK && current)
                show_tag();
        }
        if (status != B_OK) {
            report_failure("tag", "written", ref, status);
            journal.Failed("tag", journal_status(status).String());
            failures.add(ref, status_words(status), false);
            failed = true;
        }
    }

    if (changes.any_attribute) {
        if (!save->node_found) {
            report_failure("attributes", "written", ref, target->node_status);
            journal.Failed("attributes", journal_status(target->node_status).String());
            if (!failed)
                failures.add(ref, status_words(target->node_status), false);
            return;
        }
        for (int32 field = 0; field < kFieldCount; field++) {
            if (!changes.attribute[field])
                continue;
            const char* text = save->texts[field].String();
            status_t failure;
            if (attribute_written(ref.path(), static_cast<Field>(field), text, save->written[field],
                                  &failure)) {
                if (current)
                    attr_values[field] = text;
            } else {
                journal.Failed(kFields[field].name, journal_status(failure).String());
                if (!failed)
                    failures.add(ref, status_words(failure), false);
                failed = true;
            }
        }
    }
}
