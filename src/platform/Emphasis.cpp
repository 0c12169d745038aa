// An emphasised view: the desktop's highlight colour for its text and a tint
// of it behind, so that a mode that widens what a click does shows at a
// glance. Only colours change, never a size or a text.
#include "GuiPrivate.h"
#include "ViewPrivate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QWidget>

void show_emphasis(view_state& state)
{
    QWidget* widget = state.widget;
    if (widget == nullptr)
        return;
    bool on;
    std::string note;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        on = state.emphasized;
        note = state.emphasisNote;
    }
    // Only a view that was ever emphasised is touched: the others keep the
    // palette they inherit.
    if (!on && !widget->property("pelkorin-emphasis").isValid())
        return;
    widget->setProperty("pelkorin-emphasis", on);
    if (on) {
        QPalette desktop = QApplication::palette(widget);
        QColor highlight = desktop.color(QPalette::Active, QPalette::Highlight);
        QColor base = desktop.color(QPalette::Active, QPalette::Window);
        QColor tint = QColor::fromRgbF(base.redF() * 0.75f + highlight.redF() * 0.25f,
                                       base.greenF() * 0.75f + highlight.greenF() * 0.25f,
                                       base.blueF() * 0.75f + highlight.blueF() * 0.25f);
        QPalette palette = widget->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, highlight.darker(130));
            palette.setColor(group, QPalette::Window, tint);
        }
        widget->setPalette(palette);
    } else {
        widget->setPalette(QPalette());
    }
    widget->setAutoFillBackground(on);
    QList<QAbstractButton*> buttons = widget->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(widget))
        buttons << self;
    QString description = on ? display_text(note) : QString();
    for (QAbstractButton* button : buttons)
        button->setAccessibleDescription(description);
}
