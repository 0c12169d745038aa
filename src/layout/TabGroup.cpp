/*
 * Turns labelled views into a tab widget and keeps the chosen index in the view's shared state.
 * CreateWidget restores that index, then posts later changes back to it, and ActiveTab reads it.
 */
#include "TabGroup.h"
#include "TabAccessible.h"

#include <Gui.h>
#include <ViewPrivate.h>
#include <ViewState.h>

#include <QTabBar>
#include <QTabWidget>

TabGroup::TabGroup(std::initializer_list<Tab> tabs)
{
    for (const Tab& tab : tabs) {
        // Labels, names and children share one index, so each tab adds to all three; null becomes
        // an empty string.
        fLabels.push_back(tab.label ? tab.label : "");
        fAccessibleNames.push_back(tab.accessibleName ? tab.accessibleName : "");
        AddChild(tab.view);
    }
}

int32 TabGroup::ActiveTab() const
{
    return view_index(Private(this).State());
}

const char* TabGroup::TabLabel(int32 index) const
{
    if (index < 0 || index >= CountTabs())
        return nullptr;
    return fLabels[static_cast<size_t>(index)].c_str();
}

QWidget* TabGroup::CreateWidget()
{
    install_tab_accessibility();
    auto* tabs = new QTabWidget;
    for (int32 i = 0; i < CountChildren(); i++) {
        size_t at = static_cast<size_t>(i);
        tabs->addTab(ChildAt(i)->BuildWidget(), display_text(fLabels[at]));
        if (!fAccessibleNames[at].empty())
            tabs->tabBar()->setAccessibleTabName(i, display_text(fAccessibleNames[at]));
    }
    // Selected before either connection is made, so restoring tab 2 is neither announced nor
    // posted as a user's choice.
    tabs->setCurrentIndex(view_index(Private(this).State()));
    announce_tab_changes(tabs->tabBar());
    // The lambda's copy keeps the state alive as long as the connection.
    std::shared_ptr<view_state> state = Private(this).State();
    // The user's choice reaches the window's thread in order with the
    // buttons pressed after it.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                     [state](int index) { post_view_index(state, index); });
    ApplyConstraint(tabs);
    return tabs;
}
