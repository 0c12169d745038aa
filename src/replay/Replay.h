// The replay of user actions: a script of clicks, typing, tab changes, key
// presses, drops and window moves, performed on the real widgets.
#pragma once

#include <string>
#include <vector>

struct ReplayAction {
    int line = 0;
    std::string verb;
    std::vector<std::string> words; // the rest of the line, split as the verb needs
    std::string text; // for "type": the text, with \xHH decoded; for "keys": as written
};

// Parses a script. On a line it cannot read it returns false with `error`
// naming the line; `actions` then holds the lines before it.
bool parse_script(const std::string& script, std::vector<ReplayAction>* actions,
                  std::string* error);

// Splits words as a POSIX shell would (quotes and backslashes; no expansion).
bool split_words(const std::string& text, std::vector<std::string>* words);

// Runs the actions against the first window of the application, from a
// thread that is not the GUI thread. Returns 0, or 1 when an action failed
// (the message is on standard error). The window is closed at the end.
int run_replay(const std::vector<ReplayAction>& actions);

// The JSON text of one byte string: valid UTF-8 as is, other bytes as
// \udcXX (as Python's surrogateescape reads them).
std::string json_string(const std::string& bytes);
