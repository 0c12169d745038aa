// An emphasised view: the desktop's highlight colour for its text and a tint
// of it behind, so that a mode that widens what a click does shows at a
// glance. Only colours change, never a size or a text.
#include "GuiPrivate.h"
#include "ViewPrivate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Relative luminance and contrast ratio as the WCAG define them.
double luminance(const QColor& color)
{
    auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The highlight colour, taken toward black or white (whichever stands out
// more on the tint) just far enough to read at 4.5:1, the usual guideline
// for text, with a margin for rounding: a dark theme's highlight is about as
// dark as its window, and a light theme's tint is close to its highlight.
QColor readable_on(const QColor& highlight, const QColor& background)
{
    const double wanted = 4.8;
    QColor extreme = contrast(Qt::black, background) >= contrast(Qt::white, background)
                         ? QColor(Qt::black)
                         : QColor(Qt::white);
    for (int step = 0; step <= 20; step++) {
        QColor text = mix(highlight, extreme, step / 20.0);
        if (contrast(text, background) >= wanted)
            return text;
    }
    return extreme;
}

} // namespace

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
        QColor text = readable_on(highlight, tint);
        QPalette palette = widget->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, text);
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
