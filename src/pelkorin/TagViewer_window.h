// The editor window: one per invocation, for the whole selection.
#pragma once

#include "Constants.h"

#include <Entry.h>
#include <File.h>
#include <JournalEntry.h>
#include <Layout.h>
#include <List.h>
#include <Message.h>
#include <String.h>

#include <WorkQueue.h>

#include <deque>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

class BNode;
class Mp3Tag;

// What a save writes: the fields whose text differs from what the file held
// when it was loaded (or last saved). Nothing else of the file is touched.
struct save_changes {
    bool tag[kFieldCount] = {};
    bool attribute[kFieldCount] = {};
    bool any_tag = false;
    bool any_attribute = false;
};

// Where a save writes: the file at the current file's path as it is now.
struct save_target {
    // B_OK when the record holds the file's block as it is now, to be
    // written, and the file locked; else why not.
    status_t tag_status = B_NO_INIT;
    // Where the attributes go (the record's file when the tag is written),
    // or NULL with the reason in node_status.
    BNode* node = nullptr;
    status_t node_status = B_NO_INIT;
    BNode attribute_node;
};

// What failed in the saves of one click (a Save, a Next, an ALL batch), for
// the one notice at its end.
struct save_failures {
    int32 files = 0;      // saves with something to write
    int32 failed = 0;     // of those, the files not saved whole
    int32 refused = 0;    // of those, not saved at all: no history could be kept
    BString names[3];     // the first of them
    BString reason;       // why the first failed
    int32 not_copied = 0; // copies refused, their text having no Latin-1 form
    BString copy_refusal; // the first of them, as its trace line tells it
    void add(const entry_ref& ref, const char* why, bool notRecorded);
    void clear() { *this = save_failures(); }
};

// One file's save from its load to its report. In a batch, the file is
// found again and what it holds read (prepare), then, its record made durable
// with those of many others, written, on the batch's work queue; the
// window's thread records and reports each in the batch's order.
struct pending_save {
    entry_ref ref;
    save_changes changes;
    save_target target;
    Mp3Tag* tag = nullptr; // the file's record, as the load made it
    bool writes_tag = false;
    char before[kFieldCount][kFieldTextSize] = {}; // the record's texts before the save
    BString tag_texts[kFieldCount];                // the Tags panel's, cut to fit
    BString texts[kFieldCount];                    // the Attributes panel's, as saved
    std::unique_ptr<BJournalEntry> journal;
    BNode* record_node = nullptr; // what the journal reads and names
    status_t read_status = B_OK;  // whether what it replaces was read
    bool recorded = false;        // its record is in the journal
    uint64 job = 0;               // its job on the batch's queue, or 0
    status_t tag_written = B_OK;  // the outcome of its writes
    ssize_t written[kFieldCount] = {};
    bool node_found = false; // its attributes had a node to go to
};

class TagViewer_window : public MWindow {
public:
    TagViewer_window(BRect frame, BMessage message);
    ~TagViewer_window() override;
    void MessageReceived(BMessage* message) override;
    void Quit() override;

    // Prints `msg`, then the name of `code` and a line end when it is one
    // of the codes we name; for any other code the line stays open.
    static void error_check(const char* msg, long code);

    // The read rule of a Song attribute: true with the text when it was
    // read; false when it counts as missing (traced when absent, beeped
    // when empty or unreadable).
    static bool read_attribute(BNode& node, Field field, BString* text);
    // The write rule: the text and its NUL; a failure beeps and prints one
    // line. True when it was written; else `failure`, when given, says why.
    static bool write_attribute(BNode& node, Field field, const char* text,
                                status_t* failure = NULL);
    // The write rule's report of a write of `text` that wrote `written`
    // bytes to the file at `path`: true when it was whole.
    static bool attribute_written(const char* path, Field field, const char* text, ssize_t written,
                                  status_t* failure = NULL);
    // The name error_check prints for `code`, or NULL.
    static const char* status_name(long code);
    // The name of `code` as a failure line gives it, or its number.
    static BString status_label(long code);
    // What `code` means, in words a user reads.
    static const char* status_words(long code);
    // Ends a failure line with the name of `code` (or its number) and what
    // it means.
    static void trace_status(long code);
    // The intake form of the MPEG type rule, with its beeps and trace lines.
    static bool is_mpeg_file(BNode& node);
    // Of a type attribute's first bytes, as the type test reads them (at
    // least one): whether they name an MP3 file. Any thread.
    static bool is_mpeg_type(char* buffer, ssize_t length);
    static const size_t kTypeBufferSize;

private:
    void build_layout();
    HGroup* build_panel(Panel panel);
    void get_refs(BMessage* message);
    bool take_in(const entry_ref& ref);
    void update_pos_view(long index);
    void read_file();
    void save();
    bool find_changes(save_changes* changes);
    void take_texts(pending_save* save);
    static void open_target(const entry_ref& ref, const save_changes& changes, Mp3Tag* record,
                            save_target* target);
    static void prepare_save(pending_save* save);
    static void write_save(pending_save* save, bool close);
    bool record_save(pending_save* save, bool durable);
    void report_save(pending_save* save);
    void refuse_save(pending_save* save, status_t status);
    void advance_saves(bool all);
    void write_pending();
    void write_pending_of(const entry_ref& ref);
    void tell_failures();
    void tell_copy_refusals();
    void restore_position();
    void store_position();
    void clear_panel(Panel panel);
    void show_tag();

    void next();
    void prev();
    void play();
    void files_dropped(BMessage* message);
    void modifiers_changed();
    void about();

    // What the journal of saves calls the action that `code` starts.
    BString action_name(uint32 code) const;
    // A copy button's message: one field copied, in ALL mode into every file.
    void copy_field(uint32 code);
    // The copy-all buttons: each field's copy in turn.
    void copy_all(bool toRight);
    void single_copy(Field field, bool toRight);

    BList* file_list;
    int32 position;
    save_failures failures;
    // In a batch, saves are found and read ahead on a work queue, recorded
    // in order, made durable a group at a time with one sync of the journal,
    // written on the queue, and reported in order. `saves` is the queue;
    // of `pending` (in order), the first `synced` are durable and handed to
    // be written, the first `recorded` are in the journal.
    static const size_t kSavesPerSync;
    static const size_t kSavesInFlight;
    BWorkQueue* saves = nullptr;
    std::deque<std::unique_ptr<pending_save>> pending;
    std::unordered_multiset<std::string_view> pending_paths; // their files
    size_t recorded = 0;
    size_t synced = 0;
    // The `syncing` after the first `synced` are being made durable by
    // `sync`, job `sync_job` (0 while none is).
    std::unique_ptr<BJournalSync> sync;
    uint64 sync_job = 0;
    size_t syncing = 0;
    bool tag_pending = false; // `tag` belongs to the last pending save
    Mp3Tag* tag;
    BString attr_values[kFieldCount];
    bool all_mode;
    MStringView* pos_view;
    MBorder* copy_frame;
    MStringView* name_view;
    MStringView* path_view;
    TabGroup* left_tabs;
    TabGroup* right_tabs;
    MTextControl* controls[kPanelCount][kFieldCount];
};
