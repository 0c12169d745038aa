// Alerts: a small window with a text and up to three buttons.
#pragma once

#include "SupportDefs.h"
#include <string>

enum button_width { B_WIDTH_AS_USUAL, B_WIDTH_FROM_WIDEST, B_WIDTH_FROM_LABEL };
enum alert_type { B_EMPTY_ALERT, B_INFO_ALERT, B_IDEA_ALERT, B_WARNING_ALERT, B_STOP_ALERT };

class BAlert {
public:
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);

    // Shows the alert and returns the index of the pressed button. Callable
    // from any thread; the alert deletes itself before returning.
    int32 Go();

    const char* Text() const { return fText.c_str(); }

private:
    ~BAlert() = default;
    std::string fTitle;
    bool fHasTitle;
    std::string fText;
    std::string fButtons[3];
    int32 fButtonCount;
    alert_type fType;
};
