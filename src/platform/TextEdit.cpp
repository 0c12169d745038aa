#include "TextEditPrivate.h"
#include "Beep.h"
#include "GuiPrivate.h"
#include "ViewPrivate.h"
#include "WindowPrivate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <vector>

bool text_is_latin1(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        size_t n = utf8_sequence_length(p, left);
        if (n == 0)
            return true;
        p += n;
        left -= n;
    }
    return false;
}

text_edit text_difference(const QString& before, const QString& after, qsizetype cursor)
{
    qsizetype shorter = std::min(before.size(), after.size());
    // The typed text ends at the cursor: of two like characters side by
    // side, the one the user deleted is the one that goes.
    qsizetype most = cursor >= 0 ? std::min(shorter, after.size() - cursor) : shorter;
    qsizetype suffix = 0;
    while (suffix < most && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        suffix++;
    // Never split a surrogate pair: the character is one unit of bytes.
    if (suffix > 0 && before[before.size() - suffix].isLowSurrogate())
        suffix--;
    qsizetype prefix = 0;
    while (prefix < shorter - suffix && before[prefix] == after[prefix])
        prefix++;
    if (prefix > 0 && before[prefix - 1].isHighSurrogate())
        prefix--;
    text_edit edit;
    edit.from = prefix;
    edit.removed = before.size() - prefix - suffix;
    edit.inserted = after.mid(prefix, after.size() - prefix - suffix);
    edit.after = after;
    return edit;
}

// Byte offset of the character at `units` UTF-16 units into the shown text
// (the end when the text is shorter).
static size_t byte_offset(const std::string& bytes, qsizetype units)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t at = 0;
    while (units > 0 && at < bytes.size()) {
        size_t n = utf8_sequence_length(p + at, bytes.size() - at);
        // One raw byte is one Latin-1 character; four bytes of UTF-8 are two units.
        units -= n == 4 ? 2 : 1;
        at += n == 0 ? 1 : n;
    }
    return at;
}

bool apply_text_edit(std::string* bytes, bool latin1, const text_edit& edit)
{
    size_t start = byte_offset(*bytes, edit.from);
    size_t end = byte_offset(*bytes, edit.from + edit.removed);
    std::string typed;
    bool refused = false;
    if (latin1) {
        for (QChar c : edit.inserted) {
            if (c.unicode() <= 0xff)
                typed += static_cast<char>(c.unicode());
            else if (!c.isLowSurrogate())
                refused = true;
        }
    } else {
        typed = typed_bytes(edit.inserted);
    }
    bytes->replace(start, end - start, typed);
    return refused;
}

void note_shown_text(view_state& state, const QString& text)
{
    state.shown = text;
}

namespace {

// Set while a deferred key press is delivered: the edits it makes are
// collected here and applied by the window's thread that waits for them.
std::vector<text_edit>* sCollecting = nullptr;

// Window thread: applies the edit to the view's bytes. Where the bytes do
// not read as the widget's text afterwards (a character left out, or the
// text changed under an edit that did not wait its turn), the widget follows.
void apply_edit(const std::shared_ptr<view_state>& state, const text_edit& edit)
{
    std::string bytes = state->Text();
    if (apply_text_edit(&bytes, state->latin1, edit))
        beep();
    state->SetText(bytes);
    if (display_text(bytes) != edit.after)
        view_changed(state);
}

class DeferredKeys : public QObject {
public:
    DeferredKeys(QLineEdit* edit, std::shared_ptr<view_state> state)
        : QObject(edit), fState(std::move(state))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || sCollecting != nullptr)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (is_modifier_key(key->key()))
            return false;
        std::shared_ptr<QKeyEvent> copy(key->clone());
        std::shared_ptr<view_state> state = fState;
        QPointer<QObject> target(watched);
        // The window's thread takes the key in its turn, shows the widget
        // what the handlers before it left, and lets the widget have the key.
        bool queued = post_to_window(state, [state, copy, target] {
            std::vector<text_edit> edits;
            gui_call([&] {
                if (!target)
                    return;
                if (std::shared_ptr<window_shared> window = state->window.lock())
                    sync_window_now(window);
                sCollecting = &edits;
                QApplication::sendEvent(target, copy.get());
                sCollecting = nullptr;
            });
            for (const text_edit& edit : edits)
                apply_edit(state, edit);
        });
        return queued;
    }

private:
    std::shared_ptr<view_state> fState;
};

void leave_out_wide(QLineEdit* edit, view_state* state, text_edit* change)
{
    QString kept;
    for (QChar c : change->inserted) {
        if (c.unicode() <= 0xff)
            kept += c;
    }
    if (kept.size() == change->inserted.size())
        return;
    QString fixed = change->after.left(change->from) + kept +
                    change->after.mid(change->from + change->inserted.size());
    QSignalBlocker quiet(edit);
    edit->setText(fixed);
    edit->setCursorPosition(static_cast<int>(change->from + kept.size()));
    change->after = fixed;
    state->shown = fixed;
}

} // namespace

void attach_text_editing(QLineEdit* edit, const std::shared_ptr<view_state>& state)
{
    state->shown = edit->text();
    edit->installEventFilter(new DeferredKeys(edit, state));
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, state](const QString& text) {
        text_edit change = text_difference(state->shown, text, edit->cursorPosition());
        state->shown = text;
        if (sCollecting != nullptr) {
            // The window's thread waits for this key, so its state may be
            // read. A character a Latin-1 field cannot hold goes at once,
            // with the cursor where the user left it.
            if (state->latin1)
                leave_out_wide(edit, state.get(), &change);
            sCollecting->push_back(std::move(change));
            return;
        }
        // Edits that come without a key press (a paste by mouse, an input
        // method) are applied in their turn, to the text as it is then.
        post_to_window(state, [state, change] { apply_edit(state, change); });
    });
}
