/*
 * Each declaration becomes an entry with a name and a callback; parsing walks argv once and hands
 * each argument to the callback of its entry. A program without commands is read from argv[1];
 * with commands, argv[1] picks one, and that command's own parser reads from argv[2]. Parsing
 * keeps no result in the parser, so the variables behind the callbacks must still exist when it
 * runs. Values go out as they are met, so a command line refused halfway may already have changed
 * some. The usage comes from the same entries, in the order they were declared.
 */
#include "ArgsParser.h"

#include <cstring>

void ArgsParser::add_flag(const char* name, bool* value, bool set, const char* help)
{
    fOptions.push_back({name, nullptr, help, false, [value, set](const char*) {
                            *value = set;
                            return true;
                        }});
}

void ArgsParser::add_option(const char* name, const char* valueName, std::string* value,
                            const char* help)
{
    // `valueName` must not be null here: parse_from would then take the option for a flag and pass
    // a null `given`, which a std::string cannot be assigned from.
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

void ArgsParser::add_positional(const char* valueName, std::function<void(const char*)> take,
                                Count count)
{
    fPositionalName = valueName;
    fPositional = std::move(take);
    fCount = count;
}

ArgsParser& ArgsParser::add_command(const char* name, std::function<void()> chosen)
{
    // A command's synopsis line starts with the program's name and its own.
    auto parser = std::make_unique<ArgsParser>((fProgram + " " + name).c_str(), fVersion);
    parser->fCommand = name;
    // The child points back at this parser, so this one must stay at its address once it has
    // commands. The reference returned survives later add_command calls, as the vector moves the
    // owning pointers and not the parsers.
    parser->fParent = this;
    fCommands.push_back({std::move(parser), std::move(chosen)});
    return *fCommands.back().parser;
}

int ArgsParser::parse(int argc, const char* const* argv) const
{
    if (fCommands.empty())
        return parse_from(1, argc, argv);
    const std::string first = argc > 1 ? argv[1] : "";
    for (const Command& command : fCommands) {
        if (first == command.parser->fCommand) {
            int status = command.parser->parse_from(2, argc, argv);
            if (status < 0)
                command.chosen();
            return status;
        }
    }
    // No command: only the usage or the version may be asked for.
    int status = parse_from(1, argc, argv);
    // An unknown first word ends here with 2, its usage already printed by parse_from. A bare
    // program name gives -1 instead, and so still needs the usage below.
    if (status >= 0)
        return status;
    print_usage(stderr);
    return 2;
}

int ArgsParser::parse_from(int first, int argc, const char* const* argv) const
{
    int positionals = 0;
    // An argument for the positional: false, with the usage told, for one
    // too many.
    auto positional = [&](const char* arg) {
        if (!fPositional || (fCount != Any && positionals == 1)) {
            root().print_usage(stderr);
            return false;
        }
        positionals++;
        fPositional(arg);
        return true;
    };
    for (int i = first; i < argc; i++) {
        const char* arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            root().print_usage(stdout);
            return 0;
        }
        if (fVersion != nullptr && strcmp(arg, "--version") == 0) {
            printf("%s %s\n", root().fProgram.c_str(), fVersion);
            return 0;
        }
        if (strcmp(arg, "--") == 0) {
            // After "--" even "--help" is an argument for the positional.
            for (i++; i < argc; i++) {
                if (!positional(argv[i]))
                    return 2;
            }
            break;
        }
        // A single dash, or one before a letter, may start a file's name.
        if (strncmp(arg, "--", 2) != 0) {
            if (!positional(arg))
                return 2;
            continue;
        }
        const Option* option = nullptr;
        for (const Option& candidate : fOptions) {
            // The whole argument must match, so "--name=value" is unknown. Of two options with one
            // name, the later declared wins.
            if (candidate.name == arg)
                option = &candidate;
        }
        if (option == nullptr || (option->valueName != nullptr && i + 1 >= argc)) {
            root().print_usage(stderr);
            return 2;
        }
        // The value is taken whatever it looks like: in "--name --help" the second word is the
        // value, and the increment keeps the loop from reading it again.
        const char* value = option->valueName != nullptr ? argv[++i] : nullptr;
        if (!option->take(value))
            return 2;
    }
    // Checked only after the loop, so "--help" works without the required argument.
    if (fCount == ExactlyOne && positionals == 0) {
        root().print_usage(stderr);
        return 2;
    }
    return -1;
}

std::string ArgsParser::synopsis(const std::string& start) const
{
    // The synopsis wraps before 80 columns, under the first option.
    std::vector<std::string> items;
    for (const Option& option : fOptions) {
        std::string item = "[" + option.name;
        if (option.valueName != nullptr)
            item += std::string(" ") + option.valueName;
        items.push_back(item + (option.repeats ? "]..." : "]"));
    }
    if (fPositional) {
        const std::string name = fPositionalName;
        items.push_back(fCount == Any         ? "[" + name + "]..."
                        : fCount == AtMostOne ? "[" + name + "]"
                                              : name);
    }
    std::string text = start;
    size_t lineStart = 0;
    for (size_t i = 0; i < items.size(); i++) {
        // The 1 is the space before the item, so a line holds at most 79 characters unless a
        // single item is too long for it. After a start of 11 characters, "usage: prog", later
        // lines are indented by 12, which puts them under the first item.
        if (i > 0 && text.size() - lineStart + 1 + items[i].size() > 79) {
            text += "\n";
            lineStart = text.size();
            text += std::string(start.size() + 1, ' ');
        } else {
            text += " ";
        }
        text += items[i];
    }
    return text + "\n";
}

void ArgsParser::help_texts(std::string* text) const
{
    for (const Option& option : fOptions) {
        // Nothing is put between the texts, so each must bring its own line end.
        if (option.help != nullptr)
            *text += option.help;
    }
}

void ArgsParser::print_usage(FILE* out) const
{
    std::string text;
    if (fCommands.empty()) {
        text = synopsis(std::string("usage: ") + fProgram);
        help_texts(&text);
    } else {
        // A line for each command, under the first.
        const std::string indent(strlen("usage: "), ' ');
        // Only the commands' options are listed; any declared on the program's own parser do not
        // show here.
        for (const Command& command : fCommands)
            text += command.parser->synopsis((text.empty() ? "usage: " : indent) +
                                             command.parser->fProgram);
        for (const Command& command : fCommands)
            command.parser->help_texts(&text);
    }
    fputs(text.c_str(), out);
}
