#include "TextEditPrivate.h"
#include "Beep.h"
#include "GuiPrivate.h"
#include "ModifierFilter.h"
#include "ViewPrivate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdint>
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

bool types_latin1(const std::string& bytes, bool latin1First)
{
    if (text_is_latin1(bytes))
        return true;
    if (!latin1First)
        return false;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool apply_text_edit(std::string* bytes, bool latin1, const text_edit& edit, size_t maxBytes,
                     size_t* typedEnd)
{
    size_t start = byte_offset(*bytes, edit.from);
    size_t end = byte_offset(*bytes, edit.from + edit.removed);
    size_t kept = bytes->size() - (end - start);
    size_t room = maxBytes == 0 ? SIZE_MAX : (maxBytes > kept ? maxBytes - kept : 0);
    std::string typed;
    bool refused = false;
    for (qsizetype i = 0; i < edit.inserted.size(); i++) {
        // One character: a surrogate pair is one.
        qsizetype units =
            edit.inserted[i].isHighSurrogate() && i + 1 < edit.inserted.size() ? 2 : 1;
        QString character = edit.inserted.mid(i, units);
        i += units - 1;
        std::string encoded;
        if (!latin1)
            encoded = typed_bytes(character);
        else if (units == 1 && character[0].unicode() <= 0xff)
            encoded = std::string(1, static_cast<char>(character[0].unicode()));
        if (encoded.empty()) {
            refused = true;
            continue;
        }
        // The field holds no more: what follows is left out too.
        if (encoded.size() > room - typed.size()) {
            refused = true;
            break;
        }
        typed += encoded;
    }
    bytes->replace(start, end - start, typed);
    if (typedEnd)
        *typedEnd = start + typed.size();
    return refused;
}

// Enough for any run of undo a user makes in one field.
static const size_t kHistoryLength = 200;

std::string edited_bytes(view_state& state, const std::string& before, const text_edit& edit,
                         bool* refused, size_t* typedEnd)
{
    *refused = false;
    QString shown = display_text(before);
    auto& history = state.history;
    std::erase_if(history, [&](const auto& entry) { return entry.first == shown; });
    if (history.size() >= kHistoryLength)
        history.erase(history.begin());
    history.emplace_back(shown, before);
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->first == edit.after) {
            if (typedEnd)
                *typedEnd = it->second.size();
            return it->second;
        }
    }
    std::string bytes = before;
    *refused = apply_text_edit(&bytes, state.latin1, edit, state.maxBytes, typedEnd);
    return bytes;
}

void note_shown_text(view_state& state, const QString& text)
{
    state.shown = text;
}

namespace {

// Set while a deferred key press is delivered: the window's thread waits for
// it, so its edits are applied at once and only their beeps are left to it.
int* sCollecting = nullptr;

// Window thread: applies the edit to the view's bytes. Where the bytes do
// not read as the widget's text afterwards (a character left out, or the
// text changed under an edit that did not wait its turn), the widget follows.
void apply_edit(const std::shared_ptr<view_state>& state, const text_edit& edit)
{
    bool refused;
    std::string bytes = edited_bytes(*state, state->Text(), edit, &refused);
    if (refused)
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
            int refusals = 0;
            gui_call([&] {
                if (!target)
                    return;
                if (std::shared_ptr<window_shared> window = state->window.lock())
                    sync_window_now(window);
                sCollecting = &refusals;
                QApplication::sendEvent(target, copy.get());
                sCollecting = nullptr;
            });
            for (int i = 0; i < refusals; i++)
                beep();
        });
        return queued;
    }

private:
    std::shared_ptr<view_state> fState;
};

// GUI thread, while the window's thread waits for the key: the edit goes
// into the bytes at once, and what the field could not take goes from the
// widget too, with the cursor where the user left it.
void apply_edit_now(QLineEdit* edit, view_state* state, const text_edit& change)
{
    bool refused;
    size_t typedEnd;
    std::string bytes = edited_bytes(*state, state->Text(), change, &refused, &typedEnd);
    if (refused)
        (*sCollecting)++;
    state->SetText(bytes);
    QString shown = display_text(bytes);
    if (shown == change.after)
        return;
    QSignalBlocker quiet(edit);
    edit->setText(shown);
    edit->setCursorPosition(static_cast<int>(display_text(bytes.substr(0, typedEnd)).size()));
    state->shown = shown;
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
            apply_edit_now(edit, state.get(), change);
            return;
        }
        // Edits that come without a key press (a paste by mouse, an input
        // method) are applied in their turn, to the text as it is then.
        post_to_window(state, [state, change] { apply_edit(state, change); });
    });
}
