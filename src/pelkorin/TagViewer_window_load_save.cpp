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
// a small part of each, and holds no more files open than a desktop allows.
const size_t TagViewer_window::kSavesPerSync = 256;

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
    // lasts until the saves held back are written.
    if (!batching || pending.empty())
        hold_termination();
    std::unique_ptr<pending_save> save(new pending_save);
    save->ref = *current;
    save->changes = changes;
    open_target(save->ref, changes, &save->target);
    bool recorded = prepare_save(save.get());
    if (batching && recorded) {
        // The window's record now belongs to the save too, until it is
        // written.
        save->tag = tag;
        tag_pending = true;
        // What it has to tell when written belongs here, after its save().
        trace_report_later();
        pending.push_back(std::move(save));
        if (pending.size() >= kSavesPerSync)
            write_pending();
        return;
    }
    if (recorded)
        commit_save(save.get());
    if (!batching || pending.empty())
        release_termination();
}

// A batch's saves are recorded a group at a time, the group's records made
// durable with one sync, then its files written: one wait for the disk
// covers many files.
void TagViewer_window::write_pending()
{
    if (pending.empty())
        return;
    status_t synced = BJournal::MakeDurable();
    for (std::unique_ptr<pending_save>& save : pending) {
        trace_report_begin();
        if (synced == B_OK)
            commit_save(save.get());
        else
            refuse_save(save.get(), synced);
        trace_report_end();
        if (save->tag != tag)
            delete save->tag;
        save.reset();
    }
    pending.clear();
    tag_pending = false;
    release_termination();
}

// Before the load of a batch's next file: when that file is one of the saves
// held back, they are written first, so that the load finds what was saved.
void TagViewer_window::write_pending_of(const entry_ref& ref)
{
    for (const std::unique_ptr<pending_save>& save : pending) {
        if (strcmp(save->ref.path(), ref.path()) == 0) {
            write_pending();
            return;
        }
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

// Puts the panels' changed texts onto the record's block and what the save
// is about to write into the journal, with what the file holds there now,
// before anything is written; on the disk at once unless in a batch. False
// when it could not be recorded: then nothing is written.
bool TagViewer_window::prepare_save(pending_save* save)
{
    const save_changes& changes = save->changes;
    save_target* target = &save->target;
    save->tag = tag;
    save->writes_tag = changes.any_tag && target->tag_status == B_OK;
    if (save->writes_tag) {
        // The changed fields go onto the block as it is now; the others
        // keep what the file holds. A block not written leaves the
        // record's texts as they were, so the next save tries again.
        for (int32 field = 0; field < kFieldCount; field++)
            strcpy(save->before[field], tag->field_text(static_cast<Field>(field)));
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

    save->journal.reset(new BJournalEntry(save->ref));
    if (save->writes_tag)
        save->journal->WillWriteTag(tag->raw, kTagMark);
    for (int32 field = 0; field < kFieldCount; field++) {
        if (!changes.attribute[field])
            continue;
        save->texts[field] = controls[Attributes][field]->Text();
        if (target->node != NULL)
            save->journal->WillWriteAttr(kFields[field].name, B_STRING_TYPE,
                                         save->texts[field].String(),
                                         static_cast<size_t>(save->texts[field].Length()) + 1);
    }
    // The record's file when the tag is written, else the attributes' node;
    // with neither, only the failures are kept.
    status_t status = save->journal->Record(
        save->writes_tag ? static_cast<BNode*>(tag->file) : target->node, !batching);
    if (status == B_OK)
        return true;
    refuse_save(save, status);
    return false;
}

// Writes what the save recorded. The panels and attr_values follow only
// while the file is still the window's current one.
void TagViewer_window::commit_save(pending_save* save)
{
    const entry_ref& ref = save->ref;
    const save_changes& changes = save->changes;
    save_target* target = &save->target;
    Mp3Tag* record = save->tag;
    bool current = record == tag;
    BJournalEntry& journal = *save->journal;
    bool failed = false;

    if (changes.any_tag) {
        status_t status = target->tag_status;
        if (save->writes_tag) {
            status = record->WriteToDisk();
            record->Unlock();
            if (status == B_OK) {
                // The panel shows what the file holds now: a text longer
                // than its field as it was cut, and the fields another
                // program changed since the load as that program left them.
                record->read_texts();
                if (current)
                    show_tag();
            } else {
                for (int32 field = 0; field < kFieldCount; field++)
                    strcpy(record->field_text(static_cast<Field>(field)), save->before[field]);
            }
        }
        if (status != B_OK) {
            report_failure("tag", "written", ref, status);
            journal.Failed("tag", journal_status(status).String());
            failures.add(ref, status_words(status), false);
            failed = true;
        }
    }

    if (changes.any_attribute) {
        if (target->node == NULL) {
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
            if (write_attribute(*target->node, static_cast<Field>(field), text, &failure)) {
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
