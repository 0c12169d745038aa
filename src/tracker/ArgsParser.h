// A command line's options, each declared once with what it takes and its
// help text, if it needs one; one call reads the command line into what they
// name. The usage is written from them: a synopsis, then the help texts.
#pragma once

#include <cstdio>
#include <functional>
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
    // Every other argument, and every one after "--", in order.
    void add_positional(const char* valueName, std::function<void(const char* value)> take);

    // Reads argv. Returns -1 to go on, or the status to exit with: 0 after
    // "--help" or "-h" (the usage told) or "--version" (the program's name
    // and version told on standard output), 2 for an option it does not know or
    // one without its value (the usage told) or a take that failed.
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
    const char* fProgram;
    const char* fVersion;
    std::vector<Option> fOptions;
    const char* fPositionalName = nullptr;
    std::function<void(const char*)> fPositional;
};
