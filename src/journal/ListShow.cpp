// pelkorin-history list and show: the actions, and one action file by file.
#include "Command.h"

// The fields' places in the tag: the editor's own table.
#include <Fields.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// #pragma mark - Listing

void print_failures(const std::vector<journal::Failure>& list)
{
    for (size_t i = 0; i < list.size(); i++)
        printf("%s%s %s", i == 0 ? "" : ", ", shown(list[i].what).c_str(),
               shown(list[i].status).c_str());
}

void print_line(const Journal& j, const Action& a)
{
    char when[32];
    time_t t = static_cast<time_t>(a.time);
    struct tm tm;
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", localtime_r(&t, &tm));
    printf("%llu  %s  %s: %llu file%s, %llu failed", static_cast<ull>(a.id), when,
           shown(a.what).c_str(), static_cast<ull>(a.file_count), a.file_count == 1 ? "" : "s",
           static_cast<ull>(a.failed_count));
    auto undone = j.undone_by.find(a.id);
    if (undone != j.undone_by.end()) {
        const Action* by = by_id(j, undone->second);
        printf("; undone %sby %llu", by != nullptr && !by->ended ? "in part " : "",
               static_cast<ull>(undone->second));
    }
    if (a.running)
        printf("; still running");
    else if (unfinished_undo(j, a))
        printf("; interrupted: undo finishes it");
    else if (!a.ended)
        printf("; interrupted");
    printf("\n");
}

} // namespace

int list(bool failures)
{
    Journal j;
    if (!load(&j, failures ? Depth::kFailures : Depth::kSummary))
        return 1;
    if (j.actions.empty())
        printf("no actions recorded in %s\n", shown(j.folder).c_str());
    for (auto it = j.actions.rbegin(); it != j.actions.rend(); ++it) {
        print_line(j, *it);
        if (!failures)
            continue;
        // Each file once, with every failure it had.
        std::map<std::string, std::vector<journal::Failure>> failed;
        for (const File& f : it->files)
            for (const journal::Failure& x : f.after.failures)
                failed[f.before.path].push_back(x);
        for (const auto& [path, list] : failed) {
            printf("    %s: ", shown(path).c_str());
            print_failures(list);
            printf("\n");
        }
    }
    return 0;
}

namespace {

// #pragma mark - Showing

// A tag's fields as the editor reads them: each up to its first NUL,
// without the padding after it; then the track and the genre.
std::vector<std::pair<std::string, std::string>> tag_fields(const std::string& block)
{
    std::vector<std::pair<std::string, std::string>> fields;
    bool track = block[125] == '\0' && block[126] != '\0';
    for (const field_info& f : kFields) {
        size_t width = f.tag_width;
        if (track && strcmp(f.name, "Comment") == 0)
            width = 28;
        std::string text = block.substr(static_cast<size_t>(f.tag_offset), width);
        text = text.substr(0, text.find('\0'));
        text.erase(text.find_last_not_of(' ') + 1);
        fields.push_back({f.name, quoted(text)});
    }
    fields.push_back(
        {"Track", track ? std::to_string(static_cast<unsigned char>(block[126])) : "none"});
    fields.push_back({"Genre", std::to_string(static_cast<unsigned char>(block[127]))});
    return fields;
}

// An attribute's stored value: text for the text types, else its type and
// bytes.
std::string attr_text(const std::string& value)
{
    static const char* const kTypes[] = {"CSTR", "MIMS", "LONG", "FLOT", "BPNT",
                                         "RECT", "RREF", "RAWT", "MSGG"};
    std::string type = value.substr(0, 4);
    bool typed = value.size() >= 4 &&
                 std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
    if (!typed)
        return quoted(value);
    std::string data = value.substr(4);
    if (type == "CSTR" || type == "MIMS") {
        if (!data.empty() && data.back() == '\0')
            data.pop_back();
        return quoted(data);
    }
    std::string text = type + ",";
    char hex[4];
    for (size_t i = 0; i < data.size() && i < 16; i++) {
        snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(data[i]));
        text += hex;
    }
    return text + (data.size() > 16 ? " ..." : "");
}

// What a record changes, one line a field: from what, to what.
void print_changes(const FileBefore& b)
{
    const char* indent = "        ";
    if (b.writes_block || b.removes_block) {
        // No tag reads as an empty one, of no genre.
        std::string none(journal::kBlockSize, '\0');
        none.back() = '\xff';
        if (!b.had_tag)
            printf("%stag: %s\n", indent,
                   b.removes_block ? "none to remove" : "added (there was none)");
        else if (b.removes_block)
            printf("%stag: removed\n", indent);
        auto from = tag_fields(b.had_tag ? b.old_block : none);
        auto to = tag_fields(b.writes_block ? b.new_block : none);
        for (size_t i = 0; i < from.size() && b.writes_block; i++)
            if (from[i].second != to[i].second)
                printf("%stag %s: %s -> %s\n", indent, from[i].first.c_str(),
                       from[i].second.c_str(), to[i].second.c_str());
    }
    for (const journal::AttrChange& a : b.attrs) {
        std::string name = a.key.compare(0, 5, "user.") == 0 ? a.key.substr(5) : a.key;
        printf("%s%s: %s -> %s\n", indent, shown(name).c_str(),
               a.had_old ? attr_text(a.old_value).c_str() : "(none)",
               a.removes ? "(none)" : attr_text(a.new_value).c_str());
    }
}

} // namespace

int show(const char* id)
{
    Journal j;
    if (!load(&j, Depth::kSummary))
        return 1;
    const Action* found = find(j, id);
    if (found == nullptr)
        return 1;
    Action a;
    std::string error;
    if (!journal::read_action(found->path, &a, &error)) {
        warn(shown(error));
        return 1;
    }
    print_line(j, a);
    for (const File& f : a.files) {
        printf("    %s: ", shown(f.before.path).c_str());
        if (!f.done)
            printf("not finished: the program ended while saving it");
        else if (f.after.failures.empty())
            printf("saved");
        else
            print_failures(f.after.failures);
        printf("\n");
        print_changes(f.before);
    }
    if (!a.damage.empty())
        printf("    (%s)\n", a.damage.c_str());
    return 0;
}
