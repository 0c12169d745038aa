// A command line's options, each declared once with what it takes and its
// help text, if it needs one; one call reads the command line into what they
// name. The usage is written from them: a synopsis, then the help texts.
// A program of several commands ("list", "show") declares each with its own
// options and arguments; the usage then has a synopsis line for each.
//
// The usage asked for ("--help", "-h") goes to standard output with status 0;
// a command line that cannot be read gets it on standard error, status 2.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ArgsParser {
public:
    // `version`, when given, is told for "--version".
    explicit ArgsParser(const char* program, const char* version = nullptr)
        : fProgram(program), fVersion(version)
    {
    }

    // "--name": sets `*value` to `set`.
    void add_flag(const char* name, bool* value, bool set, const char* help = nullptr);
    // "--name VALUE": the last one given is kept in `*value`.
    void add_option(const char* name, const char* valueName, std::string* value,
                    const char* help = nullptr);
    // "--name VALUE", as often as given, each handed to `take` in turn; a
    // take that fails has told why and ends the reading with status 2.
    void add_repeated_option(const char* name, const char* valueName, const char* help,
                             std::function<bool(const char* value)> take);

    // How many arguments a positional takes.
    enum Count { Any, AtMostOne, ExactlyOne };
    // Every other argument, and every one after "--", in order.
    void add_positional(const char* valueName, std::function<void(const char* value)> take,
                        Count count = Any);

    // A command, named by the first argument; the parser returned reads the
    // rest, with the command's own options and arguments. `chosen` is called
    // once its command line has been read whole. A program with commands
    // takes no command line without one.
    ArgsParser& add_command(const char* name, std::function<void()> chosen);

    // Reads argv. Returns -1 to go on, or the status to exit with: 0 after
    // "--help" or "-h" (the usage told on standard output) or "--version"
    // (the program's name and version told on standard output), 2 for an
    // option it does not know, one without its value, an argument too many
    // or one missing (the usage told on standard error) or a take that failed.
    int parse(int argc, const char* const* argv) const;
    void print_usage(FILE* out) const;

private:
    struct Option {
        std::string name;
        const char* valueName; // null for a flag
        const char* help;      // null for none
        bool repeats;
        std::function<bool(const char* value)> take;
    };
    struct Command {
        std::unique_ptr<ArgsParser> parser;
        std::function<void()> chosen;
    };

    // Reads argv from `first` with this parser's options and arguments.
    int parse_from(int first, int argc, const char* const* argv) const;
    // This parser's synopsis, wrapped under its first option after `start`.
    std::string synopsis(const std::string& start) const;
    void help_texts(std::string* text) const;
    // The parser whose usage is told: the program's, for a command's too.
    const ArgsParser& root() const { return fParent != nullptr ? *fParent : *this; }

    // The program's name; a command's parser has the program's and its own.
    std::string fProgram;
    std::string fCommand;
    const char* fVersion;
    const ArgsParser* fParent = nullptr;
    std::vector<Option> fOptions;
    const char* fPositionalName = nullptr;
    std::function<void(const char*)> fPositional;
    Count fCount = Any;
    std::vector<Command> fCommands;
};
