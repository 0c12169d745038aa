// pelkorin-history: lists what Pelkorin's saves changed, and gives files back.
//
//   pelkorin-history list [--failures]   the actions, newest first
//   pelkorin-history show ID             one action, file by file
//   pelkorin-history undo [ID]           gives an action's files back
#include "Command.h"

#include <ArgsParser.h>

int main(int argc, char** argv)
{
    enum Command { None, List, Show, Undo } command = None;
    bool failures = false;
    bool toNotify = false;
    const char* id = nullptr;
    ArgsParser args("pelkorin-history", PELKORIN_VERSION);
    args.add_command("list", [&command] { command = List; })
        .add_flag("--failures", &failures, true);
    args.add_command("show", [&command] { command = Show; })
        .add_positional(
            "ID", [&id](const char* given) { id = given; }, ArgsParser::ExactlyOne);
    ArgsParser& undoing = args.add_command("undo", [&command] { command = Undo; });
    undoing.add_flag("--notify", &toNotify, true);
    undoing.add_positional(
        "ID", [&id](const char* given) { id = given; }, ArgsParser::AtMostOne);
    int status = args.parse(argc, argv);
    if (status >= 0)
        return status;

    switch (command) {
    case List:
        return list(failures);
    case Show:
        return show(id);
    case Undo:
        return undo_and_notify(id, toNotify);
    case None:
        break;
    }
    return 2;
}
