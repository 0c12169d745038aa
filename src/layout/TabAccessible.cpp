// What a screen reader learns of a tab bar: one page tab per tab, with the
// tab's accessible name, and the current tab SELECTED (the stock interface
// only marks it focused, which a screen reader does not read as chosen).
#include "TabAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTabBar>
#include <QWidget>

#include <vector>

namespace {

// One tab as an accessible object. A tab is no QObject, so it is known by bar and index, and every
// answer is read from the bar when asked. After an insertion or a move, the object therefore
// describes whichever tab now sits at its index.
class TabButton : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabButton(QTabBar* bar, int index) : fBar(bar), fIndex(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The action interface is a second base class, so callers must get its pointer from here.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    // False once the bar is destroyed or has shrunk: with three tabs left, index 3 is invalid. The
    // methods that read the tab check this first.
    bool isValid() const override { return fBar && fIndex < fBar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return fBar && fBar->window() ? fBar->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(fBar.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        QString name = fBar->accessibleTabName(fIndex);
        return name.isEmpty() ? fBar->tabText(fIndex) : name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        QRect r = fBar->tabRect(fIndex);
        // tabRect is in the bar's coordinates, while accessibility clients expect screen
        // coordinates.
        return QRect(fBar->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Selected follows the current tab alone; focused also needs keyboard focus on the bar, so
        // a chosen tab stays selected when focus moves into its page.
        bool current = fBar->currentIndex() == fIndex;
        s.selectable = true;
        s.selected = current;
        s.focusable = true;
        s.focused = current && fBar->hasFocus();
        s.disabled = !fBar->isTabEnabled(fIndex);
        s.invisible = !fBar->isVisible() || !fBar->isTabVisible(fIndex);
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Pressing goes through setCurrentIndex, so it emits the same currentChanged signal as a
        // click and reaches the same listeners.
        if (isValid() && name == pressAction())
            fBar->setCurrentIndex(fIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Becomes null when the bar is destroyed, which isValid, window and state test for.
    QPointer<QTabBar> fBar;
    int fIndex;
};

// The bar's own accessible object. It makes TabButtons on demand and keeps their ids, so repeated
// queries for one index return the same object.
class TabBar : public QAccessibleWidget {
public:
    explicit TabBar(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~TabBar() override
    {
        // The tab interfaces have no QObject whose destruction would remove them from Qt's cache,
        // so they are deleted here by id.
        for (QAccessible::Id id : fTabs)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return Bar()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= Bar()->count())
            return nullptr;
        // Fills the list up to the index asked for, keeping position equal to tab index: a first
        // call with 2 makes tabs 0, 1 and 2. Registering hands the object to Qt's cache, and only
        // its id is kept.
        while (static_cast<int>(fTabs.size()) <= index) {
            auto* tab = new TabButton(Bar(), static_cast<int>(fTabs.size()));
            fTabs.push_back(QAccessible::registerAccessibleInterface(tab));
        }
        return QAccessible::accessibleInterface(fTabs[static_cast<size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Looks only at tabs already handed out by child(); an interface not made there gives -1.
        for (size_t i = 0; i < fTabs.size(); i++) {
            if (QAccessible::accessibleInterface(fTabs[i]) == child)
                return static_cast<int>(i);
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QPoint at = Bar()->mapFromGlobal(QPoint(x, y));
        int index = Bar()->tabAt(at);
        // tabAt gives -1 where the point hits no tab.
        return index >= 0 ? child(index) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return Bar()->hasFocus() ? child(Bar()->currentIndex()) : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // The bar is named after its current tab. With no tabs the current index is -1, child
            // returns null and the name is empty.
            QAccessibleInterface* current = child(Bar()->currentIndex());
            return current ? current->text(t) : QString();
        }
        return QAccessibleWidget::text(t);
    }

private:
    QTabBar* Bar() const { return static_cast<QTabBar*>(widget()); }

    // Entry i is the id of tab i. It never shrinks when tabs are removed; child checks the bar's
    // count before using it. Mutable because the const child() fills it.
    mutable std::vector<QAccessible::Id> fTabs;
};

QAccessibleInterface* tab_bar_factory(const QString& className, QObject* object)
{
    // Qt asks with each class name up the object's inheritance chain, so subclasses of QTabBar
    // match too. Null passes the request on to the other factories.
    if (className == QLatin1String("QTabBar") && object && object->isWidgetType())
        return new TabBar(static_cast<QTabBar*>(object));
    return nullptr;
}

} // namespace

void install_tab_accessibility()
{
    static bool installed = false;
    if (!installed) {
        // The last factory installed is asked first.
        QAccessible::installFactory(tab_bar_factory);
        installed = true;
    }
}

void announce_tab_changes(QTabBar* bar)
{
    // A screen reader hears of the tab that stops being chosen and the one
    // that becomes chosen.
    QObject::connect(bar, &QTabBar::currentChanged, bar,
                     [bar, previous = bar->currentIndex()](int index) mutable {
                         // The event names only which state changed; a reader then asks state(),
                         // which already sees the new current index. Going from tab 0 to 2 sends
                         // events for 0 and 2. An index of -1, as with an empty bar, gives a null
                         // child and no event.
                         QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
                         QAccessible::State changed;
                         changed.selected = true;
                         for (int i : {previous, index}) {
                             QAccessibleInterface* tab = iface ? iface->child(i) : nullptr;
                             if (tab) {
                                 QAccessibleStateChangeEvent event(tab, changed);
                                 QAccessible::updateAccessibility(&event);
                             }
                         }
                         // Held in the lambda itself, so each connected bar tracks its own last
                         // tab.
                         previous = index;
                     });
}
