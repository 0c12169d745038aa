// Tabs: one page per label and view, index 0 first.
#pragma once

#include "MView.h"
#include <View.h>
#include <initializer_list>
#include <string>
#include <vector>

class TabGroup : public BView, public MView {
public:
    struct Tab {
        const char* label;
        BView* view;
        // What a screen reader calls the tab, where the label alone does not
        // tell it from another; null: the label.
        const char* accessibleName = nullptr;
    };
    TabGroup(std::initializer_list<Tab> tabs);

    // The index of the tab the user has chosen; readable from any thread,
    // and stable while the window's thread handles a message.
    int32 ActiveTab() const;
    int32 CountTabs() const { return static_cast<int32>(fLabels.size()); }
    const char* TabLabel(int32 index) const;

protected:
    QWidget* CreateWidget() override;

private:
    std::vector<std::string> fLabels;
    std::vector<std::string> fAccessibleNames;
};
