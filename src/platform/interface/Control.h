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

// How a field stores a character the user types. Either way the bytes the
// user does not touch stay as they are.
enum typed_encoding {
    // UTF-8, unless the text holds a byte that is not UTF-8 (then Latin-1).
    B_TYPED_UTF8,
    // Latin-1, unless the text is valid UTF-8 with a character beyond ASCII
    // (then UTF-8).
    B_TYPED_LATIN1,
};

// A single-line editable text field. The text is kept byte for byte.
class BTextControl : public BView {
public:
    BTextControl(const char* label, const char* text);
    const char* Label() const { return fLabel.c_str(); }

    // Which encoding typed characters take is decided from the text each
    // time the program sets it; B_TYPED_UTF8 by default.
    void SetTypedEncoding(typed_encoding encoding);
    // The user's typing takes the text to at most `max` bytes (0: no limit);
    // a character past it is left out with a beep. SetText is not limited.
    void SetMaxBytes(int32 max);

    // Window thread: exactly the bytes that SetText set, as the user's edits
    // have left them. Valid until the next SetText or edit.
    const char* Text() const;
    void SetText(const char* text);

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
    alignment Alignment() const { return fAlign; }

protected:
    QWidget* CreateWidget() override;

private:
    alignment fAlign;
};
