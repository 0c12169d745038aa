// Layout-internal: the accessible view of a tab bar.
#pragma once

class QTabBar;

// Makes screen readers see a tab bar's tabs by their accessible names, the
// current one SELECTED. Called before the first tab bar is made: Qt keeps
// the interface it made first for a widget.
void install_tab_accessibility();
// Tells screen readers when the bar's current tab changes.
void announce_tab_changes(QTabBar* bar);
