// The editor window: one per invocation, for the whole selection.
#pragma once

#include "Constants.h"

#include <Layout.h>
#include <List.h>
#include <Message.h>
#include <String.h>

class BNode;
class Mp3Tag;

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
    // The write rule: the text and its NUL; a failure beeps and prints one line.
    static void write_attribute(BNode& node, Field field, const char* text);
    // The intake form of the MPEG type rule, with its beeps and trace lines.
    static bool is_mpeg_file(BNode& node);

private:
    void build_layout();
    HGroup* build_panel(Panel panel);
    void get_refs(BMessage* message);
    void update_pos_view(long index);
    void read_file();
    void save();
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

    void copy_field(uint32 code);
    void single_copy(Field field, bool toRight);
    void arig();
    void trig();
    void lrig();
    void yrig();
    void crig();
    void mrig();
    void alef();
    void tlef();
    void llef();
    void ylef();
    void clef();
    void mlef();

    BList* file_list;
    int32 position;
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
