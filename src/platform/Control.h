// Interface-kit controls whose state the window's thread reads and writes
// without waiting for the GUI thread.
#pragma once

#include "Message.h"
#include "View.h"

// A push button that posts its own message to its window when pressed.
class BButton : public BView {
public:
    BButton(const char* label, BMessage* message); // takes `message`
    ~BButton() override;
    const char* Label() const { return fLabel.c_str(); }
    const BMessage* Message() const { return fMessage; }

protected:
    QWidget* CreateWidget() override;

private:
    std::string fLabel;
    BMessage* fMessage;
};

// A single-line editable text field. The text is kept byte for byte.
class BTextControl : public BView {
public:
    BTextControl(const char* label, const char* text);
    const char* Label() const { return fLabel.c_str(); }

    // Window thread: exactly the bytes that SetText set, as the user's edits
    // have left them. Valid until the next SetText or edit.
    const char* Text() const;
    void SetText(const char* text);

    // Any thread: a copy of the text.
    std::string TextCopy() const;
    // GUI thread: replaces the text as the user typing would (used by replays).
    void TypeText(const std::string& bytes);

protected:
    QWidget* CreateWidget() override;

private:
    std::string fLabel;
};

// A line of static text.
class BStringView : public BView {
public:
    BStringView(const char* text, alignment align = B_ALIGN_LEFT);
    const char* Text() const;
    void SetText(const char* text);
    std::string TextCopy() const;
    alignment Alignment() const { return fAlign; }

protected:
    QWidget* CreateWidget() override;

private:
    alignment fAlign;
};
