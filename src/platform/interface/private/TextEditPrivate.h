// Kit-internal: how a user's edit of a text field reaches the window's copy
// of its bytes.
//
// An edit travels as an operation (this span of the text shown became that),
// not as the widget's whole text: applied to the bytes it keeps every byte it
// does not touch, whatever character set they are in. A key press on a field
// waits its turn on the window's queue and reaches the widget only once the
// handlers before it are done, so that it acts on the text they left.
#pragma once

#include <QString>
#include <memory>
#include <string>

struct view_state;
class QLineEdit;

struct text_edit {
    // In UTF-16 units of the text as the widget showed it.
    qsizetype from = 0;
    qsizetype removed = 0;
    QString inserted;
    // The widget's whole text after the edit.
    QString after;
};

// True when some byte is not part of valid UTF-8: the field is shown as
// Latin-1 and typed characters are stored as Latin-1 bytes.
bool text_is_latin1(const std::string& bytes);
// Whether characters typed into `bytes` are stored as Latin-1: with
// `latin1First`, unless the text is valid UTF-8 beyond ASCII; otherwise
// only when it holds a byte that is not UTF-8.
bool types_latin1(const std::string& bytes, bool latin1First);
// The one span in which `before` and `after` differ; it ends at `cursor`
// (the widget's cursor after the edit) where that can be.
text_edit text_difference(const QString& before, const QString& after, qsizetype cursor = -1);
// Applies the edit to `bytes`. In a Latin-1 field a character that has no
// Latin-1 byte is left out, and so is every character past `maxBytes` (0:
// no limit); the result says whether one was. `typedEnd`, when given, is
// the byte just after what was typed.
bool apply_text_edit(std::string* bytes, bool latin1, const text_edit& edit, size_t maxBytes = 0,
                     size_t* typedEnd = nullptr);
// Window thread: the field's bytes after `edit` of `before`. An edit that
// brings back a text the field showed since the program set it (undo,
// redo) brings back the bytes it held then.
std::string edited_bytes(view_state& state, const std::string& before, const text_edit& edit,
                         bool* refused, size_t* typedEnd = nullptr);

// GUI thread: routes the field's key presses and edits through the window.
void attach_text_editing(QLineEdit* edit, const std::shared_ptr<view_state>& state);
// GUI thread: the widget shows `text` now (set by the kit, not typed).
void note_shown_text(view_state& state, const QString& text);
