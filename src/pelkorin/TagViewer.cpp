// The ways in: the Tracker's add-on call, and a start as an application,
// which only tells how to install the add-on.
#include "TagViewer_window.h"

#include <Alert.h>
#include <Application.h>
#include <Entry.h>
#include <Message.h>
#include <OS.h>

#include <stdio.h>

void window(BMessage* message);
void myAboutWindow();

extern "C" __attribute__((visibility("default"))) void
process_refs(entry_ref /* dir_ref */, BMessage* message, void* /* reserved */)
{
    window(message);
}

// One editor window for the selection; returns once it has closed.
void window(BMessage* message)
{
    printf("window()\n");
    TagViewer_window* editor = new TagViewer_window(BRect(100, 100, 101, 101), *message);
    printf("window created.\n");
    editor->Show();
    printf("window shown.\n");
    // The window is not deleted before its thread has been taken; after that
    // it may be gone at any time.
    thread_id thread = editor->Thread();
    status_t exitValue;
    wait_for_thread(thread, &exitValue);
}

void myAboutWindow()
{
    BAlert* alert = new BAlert(NULL,
                               "Pelkorin v001\n\n"
                               "ID3v1 tags and Song attributes of MP3 files, by Brevikstad.\n\n"
                               "To install, run in the source folder\n"
                               "./package.sh && sudo apt install ./dist/pelkorin_*.deb\n"
                               "then select MP3 files in the file manager and\n"
                               "choose \"Edit song information\"",
                               "Oki", NULL, NULL, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

int main(int, char**)
{
    printf("\n");
    new BApplication("application/x-vnd.Brevikstad-Pelkorin");
    myAboutWindow();
    be_app->PostMessage(B_QUIT_REQUESTED);
    be_app->Run();
    if (be_app != NULL)
        delete be_app;
    return 0;
}
