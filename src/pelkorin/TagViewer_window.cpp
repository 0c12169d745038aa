// The editor window: its life and the one switch that every command goes through.
#include "TagViewer_window.h"

#include "Mp3Tag.h"

#include <Alert.h>
#include <Entry.h>
#include <JournalEntry.h>

#include <stdio.h>

TagViewer_window::TagViewer_window(BRect frame, BMessage message)
    : MWindow(frame, "Pelkorin", B_TITLED_WINDOW, B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE)
{
    printf("Window constructor()\n");
    build_layout();

    // The header gives these three members no initial value, so they are set before get_refs and
    // read_file run.
    file_list = new BList(5);
    position = 0;
    tag = NULL;

    get_refs(&message);
    read_file();
    update_pos_view(position);
    all_mode = false;
    restore_position();
}

TagViewer_window::~TagViewer_window()
{
    printf("window destructor\n");
    // Runs while the list and the tag record still exist; both are deleted below.
    store_position();

    delete tag;
    // A BList does not own its items, so the entry_refs are freed one by one before the list.
    for (int32 i = 0; i < file_list->CountItems(); i++)
        delete static_cast<entry_ref*>(file_list->ItemAt(i));
    delete file_list;
}

void TagViewer_window::Quit()
{
    // This deletes the window and so runs the destructor; nothing may touch a member after it.
    BWindow::Quit();
}

void TagViewer_window::MessageReceived(BMessage* message)
{
    printf("window::MessageReceived()\n");
    // The files this message saves form one action of the journal of saves.
    BJournal::SetAction(action_name(message->what).String());
    // Emptied before the switch and told after it, so that a notice does not repeat the failures
    // of an earlier message.
    failures.clear();

    switch (message->what) {
    case MSG_NEXT:
        next();
        break;
    case MSG_PREV:
        prev();
        break;
    case MSG_SAVE:
        save();
        break;
    case MSG_LOAD:
        read_file();
        break;
    case MSG_PLAY:
        play();
        break;
    case MSG_ABOUT:
        about();
        break;

    case MSG_TITLE_LEFT:
    case MSG_ARTIST_LEFT:
    case MSG_ALBUM_LEFT:
    case MSG_YEAR_LEFT:
    case MSG_COMMENT_LEFT:
    case MSG_TITLE_RIGHT:
    case MSG_ARTIST_RIGHT:
    case MSG_ALBUM_RIGHT:
    case MSG_YEAR_RIGHT:
    case MSG_COMMENT_RIGHT:
        // The ten copy buttons share this call; the message code alone tells copy_field which
        // field goes to which side.
        copy_field(message->what);
        break;
    case MSG_ALL_LEFT:
        copy_all(false);
        break;
    case MSG_ALL_RIGHT:
        copy_all(true);
        break;

    case B_SIMPLE_DATA:
        files_dropped(message);
        break;
    case B_MODIFIERS_CHANGED:
        modifiers_changed();
        break;

    default:
        printf("Switch(default).\n");
        message->PrintToStream();
        break;
    }
    tell_failures();
}

void TagViewer_window::about()
{
    BAlert* alert = new BAlert(NULL,
                               "Pelkorin v001\n\n"
                               "ID3v1 tags and Song attributes of MP3 files, by Brevikstad.",
                               "Oki", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    // Go without an invoker waits until the button is pressed, and the alert then deletes itself,
    // so it is not freed here.
    alert->Go();
}
