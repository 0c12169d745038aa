#include "Control.h"
#include "GuiPrivate.h"
#include "TextEditPrivate.h"
#include "ViewPrivate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Return and Enter press a focused button, as Space does, once each time the
// key goes down. A key held past the keyboard's repeat delay is repeated by
// the X server as a release and a press of one timestamp. Qt marks such a
// pair as a repeat only when the press is already in its queue as it reads
// the release; otherwise the pair reaches the button as a release and a new
// press, and a held Return would press Next or Prev again. The timestamp
// tells them apart: no one lets a key go and presses it again within the
// same millisecond.
class KitButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (PressesButton(event->key()) && Repeats(event)) {
            event->accept();
            return;
        }
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == 0) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (PressesButton(event->key()) && !event->isAutoRepeat()) {
            fReleasedKey = event->key();
            fReleasedAt = event->timestamp();
        }
        QPushButton::keyReleaseEvent(event);
    }

private:
    static bool PressesButton(int key)
    {
        return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }

    // A repeat by Qt's mark, or a press of the moment of the last release.
    // Events posted again by others have no timestamp and are taken as new.
    bool Repeats(const QKeyEvent* event) const
    {
        return event->isAutoRepeat() || (event->timestamp() != 0 && event->key() == fReleasedKey &&
                                         event->timestamp() == fReleasedAt);
    }

    int fReleasedKey = 0;
    quint64 fReleasedAt = 0;
};

} // namespace

BButton::BButton(const char* label, BMessage* message)
    : BView(label), fLabel(label ? label : ""), fMessage(message)
{
}

BButton::~BButton()
{
    delete fMessage;
}

QWidget* BButton::CreateWidget()
{
    auto* button = new KitButton(display_text(fLabel));
    button->setAutoDefault(false);
    button->setAccessibleName(display_text(fLabel));
    BMessage message = fMessage ? *fMessage : BMessage();
    std::shared_ptr<view_state> state = Private(this).State();
    QObject::connect(button, &QPushButton::clicked, button,
                     [state, message] { post_message_to_window(state, message); });
    return button;
}

BTextControl::BTextControl(const char* label, const char* text)
    : BView(label), fLabel(label ? label : "")
{
    Private(this).State()->text = text ? text : "";
    Private(this).State()->latin1 = types_latin1(Private(this).State()->text, false);
    Private(this).State()->latin1OfText = true;
}

void BTextControl::SetTypedEncoding(typed_encoding encoding)
{
    Private(this).State()->latin1First = encoding == B_TYPED_LATIN1;
    Private(this).State()->latin1 =
        types_latin1(Private(this).State()->Text(), Private(this).State()->latin1First);
    Private(this).State()->latin1OfText = true;
}

void BTextControl::SetMaxBytes(int32 max)
{
    Private(this).State()->maxBytes = max > 0 ? static_cast<size_t>(max) : 0;
}

const char* BTextControl::Text() const
{
    // Only the owning thread writes the text, so it may read it unlocked.
    return Private(this).State()->text.c_str();
}

void BTextControl::SetText(const char* text)
{
    const std::shared_ptr<view_state>& state = Private(this).State();
    const char* given = text ? text : "";
    // The same text again changes nothing (a batch's load sets most fields
    // to what they held): only the window's thread writes it.
    if (state->latin1OfText && state->text == given)
        return;
    std::string bytes = given;
    state->latin1 = types_latin1(bytes, state->latin1First);
    bool changed = state->SetText(bytes);
    state->latin1OfText = true;
    if (changed) {
        // The widget's undo starts afresh with a new text, and so does ours.
        state->history.clear();
        view_changed(state);
    }
}

static void edit_text(const std::shared_ptr<view_state>& state, std::string bytes)
{
    // Applied on the window's thread, between messages, as typing is.
    post_to_window(state, [state, bytes = std::move(bytes)] { state->SetText(bytes); });
}

void type_text(const std::shared_ptr<view_state>& state, const std::string& bytes)
{
    auto* edit = qobject_cast<QLineEdit*>(state->widget.data());
    if (edit) {
        QSignalBlocker quiet(edit);
        edit->setText(display_text(bytes));
        note_shown_text(*state, edit->text());
    }
    edit_text(state, bytes);
}

QWidget* BTextControl::CreateWidget()
{
    auto* edit = new QLineEdit(display_text(Private(this).State()->Text()));
    // Files dropped on a field belong to the window, not to the field's text.
    edit->setAcceptDrops(false);
    std::shared_ptr<view_state> state = Private(this).State();
    state->apply = [](view_state& s) {
        auto* e = qobject_cast<QLineEdit*>(s.widget.data());
        QString shown = display_text(s.Text());
        if (e && e->text() != shown) {
            QSignalBlocker quiet(e);
            e->setText(shown);
            note_shown_text(s, shown);
        }
    };
    attach_text_editing(edit, state);
    return edit;
}

BStringView::BStringView(const char* text, alignment align) : BView(text), fAlign(align)
{
    Private(this).State()->text = text ? text : "";
}

const char* BStringView::Text() const
{
    return Private(this).State()->text.c_str();
}

void BStringView::SetText(const char* text)
{
    if (Private(this).State()->SetText(text ? text : ""))
        view_changed(Private(this).State());
}

QWidget* BStringView::CreateWidget()
{
    auto* label = new QLabel(display_text(Private(this).State()->Text()));
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment align = Qt::AlignVCenter;
    align |= fAlign == B_ALIGN_RIGHT    ? Qt::AlignRight
             : fAlign == B_ALIGN_CENTER ? Qt::AlignHCenter
                                        : Qt::AlignLeft;
    label->setAlignment(align);
    Private(this).State()->apply = [](view_state& s) {
        if (auto* l = qobject_cast<QLabel*>(s.widget.data()))
            l->setText(display_text(s.Text()));
    };
    return label;
}
