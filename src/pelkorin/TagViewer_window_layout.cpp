// What the editor window looks like: the whole widget tree, built once.
#include "TagViewer_window.h"

#include "TagText.h"

#include <Layout.h>

static MButton* button(const char* label, uint32 code)
{
    return new MButton(label, new BMessage(code), NULL, minimax(-1, -1, 1000000, 1000000, 1.0));
}

// A copy button: its label is only an arrow, so a screen reader is told more.
static MButton* copy_button(const char* label, uint32 code, const char* what)
{
    MButton* copy = button(label, code);
    BString name("Copy ");
    name << what << (label[0] == '>' ? " to the right" : " to the left");
    copy->SetAccessibleName(name.String());
    return copy;
}

static MButton* copy_button(const char* label, uint32 code, Field field)
{
    return copy_button(label, code, kFields[field].name);
}

// One side's copy buttons, a row for each field in screen order.
static VGroup* copy_column(const char* label, bool toRight)
{
    VGroup* column = new VGroup(minimax(-1, -1, -1, -1, 1.0));
    for (Field field : kScreenOrder)
        column->AddChild(copy_button(label, kFieldCopies[field].code[toRight], field));
    return column;
}

// The left side's row labels, in screen order.
static VGroup* label_column()
{
    VGroup* column = new VGroup(minimax(20, -1, 21, -1, 1.0));
    for (Field field : kScreenOrder)
        column->AddChild(new MStringView(kFields[field].name, B_ALIGN_RIGHT,
                                         minimax(10, 10, 65536, 65536, 1.0)));
    return column;
}

// A panel's text fields in screen order.
static VGroup* text_column(float minWidth, MTextControl** row)
{
    VGroup* column = new VGroup(minimax(minWidth, -1, -1, -1, 1.0));
    for (Field field : kScreenOrder)
        column->AddChild(row[field]);
    return column;
}

HGroup* TagViewer_window::build_panel(Panel panel)
{
    MTextControl** row = controls[panel];
    for (int32 field = 0; field < kFieldCount; field++) {
        row[field] = new MTextControl("", "");
        BString name(kPanelNames[panel]);
        name << " " << kFields[field].name;
        row[field]->SetAccessibleName(name.String());
        // ID3v1 text is Latin-1 to every reader, and the right Form's text
        // is copied into the tag: both type Latin-1 where the text allows.
        // The left Form's text goes to the attributes, which are UTF-8.
        if (feeds_tag(panel))
            row[field]->SetTypedEncoding(B_TYPED_LATIN1);
        // The screen shows no more than the tag holds.
        if (panel == Tags)
            row[field]->SetMaxBytes(kFields[field].tag_width);
    }

    // Only the left side has row labels; they serve both sides.
    if (panel == Attributes || panel == RightForm)
        return new HGroup(text_column(160, row));
    return new HGroup(label_column(), text_column(200, row));
}

void TagViewer_window::build_layout()
{
    const minimax open(-1, -1, -1, -1, 1.0);
    const minimax textSize(10, 10, 65536, 65536, 1.0);

    pos_view = new MStringView("File", B_ALIGN_CENTER, textSize);
    pos_view->SetAccessibleDescription("Number of the current file / number of files in the "
                                       "selection; ALL while a copy acts on every file");
    path_view = new MStringView("Path", B_ALIGN_CENTER, textSize);
    name_view = new MStringView("Name", B_ALIGN_LEFT, textSize);
    // A text's accessible name is what it shows; these names let the views
    // be found.
    pos_view->SetName("Position");
    path_view->SetName("Path");
    name_view->SetName("Name");

    HGroup* tagsPanel = build_panel(Tags);
    HGroup* leftFormPanel = build_panel(LeftForm);
    HGroup* attributesPanel = build_panel(Attributes);
    HGroup* rightFormPanel = build_panel(RightForm);
    // Both second tabs read "Form"; a screen reader tells which side.
    left_tabs = new TabGroup({{"Tags", tagsPanel}, {"Form", leftFormPanel, "Left Form"}});
    right_tabs =
        new TabGroup({{"Attributes", attributesPanel}, {"Form", rightFormPanel, "Right Form"}});
    left_tabs->SetName("Left tabs");
    right_tabs->SetName("Right tabs");

    VGroup* root = new VGroup(
        new MBorder(0, 3, "File",
                    new HGroup(open, new VGroup(minimax(60, -1, -1, -1, 1.0), pos_view),
                               new HGroup(minimax(300, -1, -1, -1, 1.0), path_view),
                               new HGroup(minimax(300, -1, -1, -1, 1.0), name_view))),
        new HGroup(
            open,
            new VGroup(left_tabs,
                       new HGroup(open, button("About", MSG_ABOUT), button("Play", MSG_PLAY),
                                  button("Reload", MSG_LOAD), button("Save", MSG_SAVE))),
            new VGroup(
                copy_frame = new MBorder(
                    0, 10, "copy",
                    new VGroup(new Space(minimax(5, 5, 5, 5, 1.0)),
                               new HGroup(copy_column(">", true), copy_column("<", false)),
                               new Space(minimax(10, 10, 10, 10, 1.0)),
                               new HGroup(open, copy_button(">", MSG_ALL_RIGHT, "all fields"),
                                          copy_button("<", MSG_ALL_LEFT, "all fields"))))),
            new VGroup(right_tabs,
                       new HGroup(open, button("Prev", MSG_PREV), button("Next", MSG_NEXT)))));

    AddChild(root);

    // The keys every desktop has for these commands; none of them copies,
    // so no key starts an ALL batch.
    AddShortcut(B_SAVE_SHORTCUT, new BMessage(MSG_SAVE));
    AddShortcut(B_REFRESH_SHORTCUT, new BMessage(MSG_LOAD));
    AddShortcut(B_BACK_SHORTCUT, new BMessage(MSG_PREV));
    AddShortcut(B_FORWARD_SHORTCUT, new BMessage(MSG_NEXT));
    AddShortcut(B_PAGE_UP_SHORTCUT, new BMessage(MSG_PREV));
    AddShortcut(B_PAGE_DOWN_SHORTCUT, new BMessage(MSG_NEXT));
}
