// Reading a replay script: one action a line, each verb's words read as the
// verb's reader in the table of verbs says.
#include "ReplayInternal.h"

#include <QList>

#include <cstdlib>
#include <cstring>

namespace {

// Takes either case. On false `*value` is left as it was, so callers must test the result before
// using it.
bool hex_digit(char c, int* value)
{
    if (c >= '0' && c <= '9')
        *value = c - '0';
    else if (c >= 'a' && c <= 'f')
        *value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        *value = c - 'A' + 10;
    else
        return false;
    return true;
}

// "\xHH" is any byte; everything else stands for itself.
bool decode_text(const std::string& text, std::string* bytes)
{
    bytes->clear();
    for (size_t i = 0; i < text.size(); i++) {
        // The decoded byte is not scanned again, so a literal "\x" can be written as "\x5cx". A
        // backslash before any other character is kept, and so is one at the very end.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            int hi, lo;
            // Both digits must lie inside the text: "\x4" at the end has size 3 and fails here
            // before it is indexed.
            if (i + 3 >= text.size() + 0 || !hex_digit(text[i + 2], &hi) ||
                !hex_digit(text[i + 3], &lo))
                return false;
            bytes->push_back(static_cast<char>(hi * 16 + lo));
            // With the loop's own step this passes the four characters of the escape.
            i += 3;
        } else {
            bytes->push_back(text[i]);
        }
    }
    return true;
}

} // namespace

struct named_key {
    const char* name;
    Qt::Key key;
};

// Matched exactly, case included. A name not in this table, such as "{Tab}", is not an error:
// decode_keys turns it into a press for each of its characters.
const named_key kNamedKeys[] = {
    {"{Left}", Qt::Key_Left}, {"{Right}", Qt::Key_Right},         {"{Home}", Qt::Key_Home},
    {"{End}", Qt::Key_End},   {"{BackSpace}", Qt::Key_Backspace}, {"{Delete}", Qt::Key_Delete},
};

// Each key is the character's code and its text.
bool decode_keys(const std::string& text, std::vector<std::pair<int, QString>>* keys)
{
    keys->clear();
    QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // fromUtf8 puts a replacement character where the bytes are malformed instead of failing, so
    // converting back and comparing is what finds bad input.
    if (all.toUtf8() != QByteArray(text.data(), static_cast<qsizetype>(text.size())))
        return false;
    qsizetype i = 0;
    while (i < all.size()) {
        bool named = false;
        for (const named_key& k : kNamedKeys) {
            QLatin1StringView name(k.name);
            if (all.mid(i, name.size()) == name) {
                // A named key carries no text; its code alone tells what was pressed.
                keys->push_back({k.key, QString()});
                i += name.size();
                named = true;
                break;
            }
        }
        if (named)
            continue;
        // A character beyond U+FFFF takes two UTF-16 units. They are kept together so that it
        // makes one key press, not two broken halves.
        qsizetype n = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        QString character = all.mid(i, n);
        char32_t code = character.toUcs4().value(0);
        // Qt's codes for ASCII letters are the capitals: "a" and "A" both give 0x41, and the text
        // beside the code tells them apart. Other characters have Key_unknown and are known by
        // their text.
        int key = code < 0x80 ? static_cast<int>(QChar(code).toUpper().unicode()) : Qt::Key_unknown;
        keys->push_back({key, character});
        i += n;
    }
    return true;
}

bool to_int(const std::string& word, int* value)
{
    // strtol reads an empty word as 0 with `end` at the terminator, which the test below would
    // accept.
    if (word.empty())
        return false;
    char* end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    // `*end` refuses trailing characters, as in "12px". The range keeps the cast to int exact and
    // also catches overflow, for which strtol returns the limits of long.
    if (*end != '\0' || v < -1000000 || v > 1000000)
        return false;
    *value = static_cast<int>(v);
    return true;
}

int panel_of(const std::string& word)
{
    for (int panel = 0; panel < kPanelCount; panel++) {
        if (word == panel_word(panel))
            return panel;
    }
    return -1;
}

std::string panel_word(int panel)
{
    std::string word;
    // "Left Form" becomes "LeftForm", so a panel is one word in a script and read_field_text can
    // cut at spaces.
    for (const char* c = kPanelNames[panel]; *c != '\0'; c++) {
        if (*c != ' ')
            word.push_back(*c);
    }
    return word;
}

int field_of(const std::string& word)
{
    for (int field = 0; field < kFieldCount; field++) {
        if (word == kFields[field].name)
            return field;
    }
    return -1;
}

// The whole rest is one word, so a label with spaces needs no quotes: "click Save all" gives "Save
// all". Whether such a button exists is not checked here.
bool read_click(const std::string& rest, ReplayAction* action, std::string* why)
{
    if (rest.empty())
        return *why = "click needs a label", false;
    action->words = {rest};
    return true;
}

// "type" and "keys": a panel, a field, and the text to the end of the line.
bool read_field_text(const std::string& rest, ReplayAction* action, std::string* why)
{
    // For "LeftForm Year 1999" `a` is 8 and `b` is 13, giving "LeftForm", "Year" and "1999". Just
    // one space is taken as the separator, so the text may itself begin with spaces, and it may be
    // empty.
    size_t a = rest.find(' ');
    size_t b = a == std::string::npos ? a : rest.find(' ', a + 1);
    std::string panel = rest.substr(0, a);
    // Without a second space `b` is npos and the count is huge; substr cuts it at the end of the
    // string.
    std::string field = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1);
    std::string text = b == std::string::npos ? "" : rest.substr(b + 1);
    if (panel_of(panel) < 0)
        return *why = "unknown panel", false;
    if (field_of(field) < 0)
        return *why = "unknown field", false;
    std::vector<std::pair<int, QString>> keys;
    // The keys are decoded here only to refuse bad text while the script is read; the result is
    // dropped and the text stored as written. This needs `verb` to be set before the reader runs.
    if (action->verb == "keys") {
        if (!decode_keys(text, &keys))
            return *why = "keys takes UTF-8 text", false;
        action->text = text;
    } else if (!decode_text(text, &action->text)) {
        return *why = "bad \\x escape", false;
    }
    action->words = {panel, field};
    return true;
}

bool read_tab(const std::string& rest, ReplayAction* action, std::string* why)
{
    // `w` refers to action->words, so it shows what split_words fills in. The split must therefore
    // stay first in the condition.
    const std::vector<std::string>& w = action->words;
    if (!split_words(rest, &action->words) || w.size() != 2 ||
        (w[0] != "left" && w[0] != "right") || (w[1] != "0" && w[1] != "1"))
        return *why = "tab takes left|right and 0|1", false;
    return true;
}

bool read_nothing(const std::string& rest, ReplayAction* action, std::string* why)
{
    if (!rest.empty() && rest.find_first_not_of(" \t") != std::string::npos)
        return *why = action->verb + " takes no arguments", false;
    return true;
}

bool read_paths(const std::string& rest, ReplayAction* action, std::string* why)
{
    // An empty rest is accepted and leaves no words.
    if (!split_words(rest, &action->words))
        return *why = "unbalanced quotes", false;
    return true;
}

bool read_point(const std::string& rest, ReplayAction* action, std::string* why)
{
    // `x` and `y` serve the check alone; the action keeps the two numbers as words.
    int x, y;
    if (!split_words(rest, &action->words) || action->words.size() != 2 ||
        !to_int(action->words[0], &x) || !to_int(action->words[1], &y))
        return *why = "move takes two whole numbers", false;
    return true;
}

bool split_words(const std::string& text, std::vector<std::string>* words)
{
    words->clear();
    std::string word;
    // Tells an empty quoted word from no word at all: "a '' b" gives three words, while a run of
    // blanks gives none. Quoted and plain pieces that touch join into one word, as My' 'Song does.
    bool inWord = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        } else if (c == '\'') {
            // Nothing is an escape between single quotes, so the next one ends the piece.
            size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            word.append(text, i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; j++) {
                // Between double quotes a backslash is dropped only before a quote, a backslash,
                // "$" or a backquote; before another character, such as "n", it stays in the word.
                if (text[j] == '\\' && j + 1 < text.size() &&
                    strchr("\"\\$`", text[j + 1]) != nullptr)
                    j++;
                word.push_back(text[j]);
            }
            if (j >= text.size())
                return false;
            i = j;
            inWord = true;
        } else if (c == '\\') {
            // A backslash at the end has nothing to quote and fails like an open quote.
            if (i + 1 >= text.size())
                return false;
            word.push_back(text[++i]);
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        words->push_back(word);
    return true;
}

bool parse_script(const std::string& script, std::vector<ReplayAction>* actions, std::string* error)
{
    actions->clear();
    size_t start = 0;
    int lineNumber = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        lineNumber++;
        // Lets scripts with CRLF line ends be read.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Blank lines and comments are skipped after the line was counted, so messages name the
        // line as an editor shows it.
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        ReplayAction action;
        action.line = lineNumber;
        size_t space = line.find(' ');
        action.verb = line.substr(0, space);
        // Further spaces stay in the rest, as they may be part of a text or label.
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        const replay_verb* verb = find_verb(action.verb);
        // Stands when the verb is not in the table; a reader that fails puts its own reason here.
        std::string why = "unknown action";
        if (verb == nullptr || !verb->read(rest, &action, &why)) {
            *error = "script line " + std::to_string(lineNumber) + ": " + why + ": " + line;
            return false;
        }
        actions->push_back(std::move(action));
    }
    return true;
}
