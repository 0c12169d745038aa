/*
 * Reads a command line through a table of options, each holding a callback that stores or handles
 * its value. The add_ methods fill the table, and parse then walks the arguments in order and
 * calls the matching callback at once, so what came before an error has already taken effect. The
 * callbacks write through the callers' pointers, which must stay valid until parse returns.
 * print_usage builds its text from the same table, in the order of declaration.
 */
#include "ArgsParser.h"

#include <cstring>

void ArgsParser::add_flag(const char* name, bool* value, bool set, const char* help)
{
    // parse hands a flag's callback a null value, which is ignored here.
    fOptions.push_back({name, nullptr, help, false, [value, set](const char*) {
                            *value = set;
                            return true;
                        }});
}

// `valueName` must not be null: parse would take the option for a flag and pass null, which a
// std::string cannot be assigned from.
void ArgsParser::add_option(const char* name, const char* valueName, std::string* value,
                            const char* help)
{
    fOptions.push_back({name, valueName, help, false, [value](const char* given) {
                            *value = given;
                            return true;
                        }});
}

void ArgsParser::add_repeated_option(const char* name, const char* valueName, const char* help,
                                     std::function<bool(const char* value)> take)
{
    fOptions.push_back({name, valueName, help, true, std::move(take)});
}

// There is one such handler; a second call replaces the first. It must be set before parse meets a
// plain argument, since calling an empty std::function throws.
void ArgsParser::add_positional(const char* valueName, std::function<void(const char*)> take)
{
    fPositionalName = valueName;
    fPositional = std::move(take);
}

int ArgsParser::parse(int argc, const char* const* argv) const
{
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            print_usage(stderr);
            return 0;
        }
        if (fVersion != nullptr && strcmp(arg, "--version") == 0) {
            printf("%s %s\n", fProgram, fVersion);
            return 0;
        }
        // From here on even "--help" is a plain argument.
        if (strcmp(arg, "--") == 0) {
            for (i++; i < argc; i++)
                fPositional(argv[i]);
            break;
        }
        // A single dash, or one before a letter, may start a file's name.
        if (strncmp(arg, "--", 2) != 0) {
            fPositional(arg);
            continue;
        }
        const Option* option = nullptr;
        // The whole argument must equal the name, so "--name=value" is unknown. If a name was
        // declared twice, the later entry wins.
        for (const Option& candidate : fOptions) {
            if (candidate.name == arg)
                option = &candidate;
        }
        if (option == nullptr || (option->valueName != nullptr && i + 1 >= argc)) {
            print_usage(stderr);
            return 2;
        }
        // The next argument is taken whatever it looks like: in "--out --help", with "--out"
        // taking a value, "--help" is that value.
        const char* value = option->valueName != nullptr ? argv[++i] : nullptr;
        if (!option->take(value))
            return 2;
    }
    return -1;
}

void ArgsParser::print_usage(FILE* out) const
{
    // The synopsis wraps before 80 columns, under the first option.
    const std::string start = std::string("usage: ") + fProgram + " ";
    std::vector<std::string> items;
    for (const Option& option : fOptions) {
        std::string item = "[" + option.name;
        if (option.valueName != nullptr)
            item += std::string(" ") + option.valueName;
        items.push_back(item + (option.repeats ? "]..." : "]"));
    }
    if (fPositional)
        items.push_back(std::string("[") + fPositionalName + "]...");
    std::string text = start;
    size_t lineStart = 0;
    for (size_t i = 0; i < items.size(); i++) {
        // The 1 is the joining space. On a line of 60 columns an item of 18 makes 79 and stays,
        // while one of 19 wraps. An item is never split, so a very long one may pass the limit.
        if (i > 0 && text.size() - lineStart + 1 + items[i].size() > 79) {
            text += "\n";
            lineStart = text.size();
            text += std::string(start.size(), ' ');
        } else if (i > 0) {
            text += " ";
        }
        text += items[i];
    }
    text += "\n";
    for (const Option& option : fOptions) {
        // Added as it stands, so a help text must bring its own indent and newline.
        if (option.help != nullptr)
            text += option.help;
    }
    fputs(text.c_str(), out);
}
