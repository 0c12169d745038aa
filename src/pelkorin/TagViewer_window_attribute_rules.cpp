// The Song attributes beside the file's data, the MP3 type test of the intake,
// and the names of the status codes we print.
#include "TagViewer_window.h"

#include <Beep.h>
#include <Node.h>
#include <String.h>

#include <cstdio>
#include <cstring>
#include <vector>

// A Song attribute is named after its Field (kFields); these are what its
// rules print.
struct song_attribute {
    const char* missing_trace;
    const char* failure_text;
    const char* label;
};

// In Field order.
static const song_attribute kSongAttributes[] = {
    {"no Title attribute\n", "failure: written_bytes != title.Length()",
     "writing title attribute: "},
    {"no Artist attribute\n", "failure: written_bytes != artist.Length()",
     "writing artist attribute: "},
    {"no Album attribute\n", "failure: written_bytes != album.Length()",
     "writing album attribute: "},
    {"no Year attribute\n", "failure: written_bytes != year.Length()", "writing year attribute: "},
    {"no Comment attribute\n", "failure: written_bytes != comment.Length()",
     "writing comment attribute: "},
};
static_assert(per_field(kSongAttributes),
              "kSongAttributes: the trace lines of each field's attribute");

struct named_status {
    status_t code;
    const char* text;
};

static const named_status kStatusNames[] = {
    {B_OK, "B_OK \n"},
    {B_ERROR, "B_ERROR \n"},
    {B_ENTRY_NOT_FOUND, "B_ENTRY_NOT_FOUND \n"},
    {B_FILE_ERROR, "B_FILE_ERROR \n"},
    {B_NOT_ALLOWED, "B_NOT_ALLOWED \n"},
    {B_DEVICE_FULL, "B_DEVICE_FULL \n"},
    {B_NO_MEMORY, "B_NO_MEMORY \n"},
    {B_BAD_VALUE, "B_BAD_VALUE \n"},
    {B_BUSY, "B_BUSY \n"},
    {B_NO_INIT, "B_NO_INIT \n"},
    {B_PERMISSION_DENIED, "B_PERMISSION_DENIED \n"},
    {B_FILE_EXISTS, "B_FILE_EXISTS \n"},
};

// What a status means to a user, beside its name in the trace lines that
// say what failed.
static const named_status kStatusWords[] = {
    {B_ERROR, "not written whole"},
    {B_ENTRY_NOT_FOUND, "no such file"},
    {B_FILE_ERROR, "the file is not open"},
    {B_NOT_ALLOWED, "not allowed"},
    {B_DEVICE_FULL, "no space left"},
    {B_NO_MEMORY, "out of memory"},
    {B_BAD_VALUE, "not a value the file system takes"},
    {B_BUSY, "another program holds the file"},
    {B_PERMISSION_DENIED, "the file may not be changed: read-only, immutable or another user's"},
    {B_NOT_SUPPORTED, "its volume keeps no attributes"},
    {B_IO_ERROR, "the disk could not be read or written"},
    {B_NAME_TOO_LONG, "its name is too long"},
    {B_IS_A_DIRECTORY, "a folder"},
    {B_NOT_A_DIRECTORY, "a part of its path is not a folder"},
    {B_LINK_LIMIT, "a link, or too many links"},
    {B_FILE_TOO_LARGE, "the file is too large"},
    {B_NO_MORE_FDS, "too many open files"},
};

// Buffer size of the type test; Song attributes read at least this much.
static const size_t kAttributeBufferSize = 256;
const size_t TagViewer_window::kTypeBufferSize = kAttributeBufferSize;

const char* TagViewer_window::status_name(long code)
{
    for (const named_status& entry : kStatusNames) {
        if (code == entry.code)
            return entry.text;
    }
    return NULL;
}

const char* TagViewer_window::status_words(long code)
{
    for (const named_status& entry : kStatusWords) {
        if (code == entry.code)
            return entry.text;
    }
    return "an unknown error";
}

// Codes a failure line names beside those error_check names.
static const named_status kMoreStatusNames[] = {
    {B_NOT_SUPPORTED, "B_NOT_SUPPORTED"},     {B_IO_ERROR, "B_IO_ERROR"},
    {B_NAME_TOO_LONG, "B_NAME_TOO_LONG"},     {B_IS_A_DIRECTORY, "B_IS_A_DIRECTORY"},
    {B_NOT_A_DIRECTORY, "B_NOT_A_DIRECTORY"}, {B_LINK_LIMIT, "B_LINK_LIMIT"},
    {B_FILE_TOO_LARGE, "B_FILE_TOO_LARGE"},   {B_NO_MORE_FDS, "B_NO_MORE_FDS"},
};

BString TagViewer_window::status_label(long code)
{
    BString label;
    const char* name = status_name(code);
    if (name != NULL) {
        label.SetTo(name, static_cast<int32>(strcspn(name, " \n")));
        return label;
    }
    for (const named_status& entry : kMoreStatusNames) {
        if (code == entry.code)
            return BString(entry.text);
    }
    label << "status " << static_cast<int32>(code);
    return label;
}

// The name of `code` and what it means, without a line end.
static void print_status(long code)
{
    printf("%s (%s)", TagViewer_window::status_label(code).String(),
           TagViewer_window::status_words(code));
}

void TagViewer_window::trace_status(long code)
{
    print_status(code);
    printf("\n");
}

void TagViewer_window::error_check(const char* msg, long code)
{
    printf("%s", msg);
    const char* name = status_name(code);
    if (name != NULL)
        printf("%s", name);
}

bool TagViewer_window::read_attribute(BNode& node, Field field, BString* text)
{
    const song_attribute& attribute = kSongAttributes[field];

    attr_info info;
    if (node.GetAttrInfo(kFields[field].name, &info) != B_OK) {
        printf("%s", attribute.missing_trace);
        return false;
    }

    // Read the whole value, however long another program made it; the
    // usual short one in place.
    char shortValue[kAttributeBufferSize];
    std::vector<char> longValue;
    char* buffer = shortValue;
    size_t size = kAttributeBufferSize;
    if (info.size > 0 && static_cast<uint64>(info.size) > size) {
        size = static_cast<size_t>(info.size);
        longValue.resize(size);
        buffer = longValue.data();
    }

    ssize_t length = node.ReadAttr(kFields[field].name, B_STRING_TYPE, 0, buffer, size);
    if (length <= 0) {
        beep();
        // An attribute of no bytes holds nothing to show; a read that failed
        // says why.
        if (length < 0) {
            printf("failure: %s attribute not read: %s: ", kFields[field].name, node.Path());
            trace_status(length);
        }
        return false;
    }

    // The value normally ends in its NUL, but not every program stores one.
    if (buffer[length - 1] == '\0')
        length--;
    const char* end = static_cast<const char*>(memchr(buffer, '\0', length));
    if (end != NULL)
        length = end - buffer;
    text->SetTo(buffer, static_cast<int32>(length));
    return true;
}

bool TagViewer_window::write_attribute(BNode& node, Field field, const char* text,
                                       status_t* failure)
{
    ssize_t size = static_cast<ssize_t>(strlen(text)) + 1;
    ssize_t written = node.WriteAttr(kFields[field].name, B_STRING_TYPE, 0, text, size);
    return attribute_written(node.Path(), field, text, written, failure);
}

bool TagViewer_window::attribute_written(const char* path, Field field, const char* text,
                                         ssize_t written, status_t* failure)
{
    const song_attribute& attribute = kSongAttributes[field];
    if (written != static_cast<ssize_t>(strlen(text)) + 1) {
        beep();
        // The line says which file, since a batch goes through many, and
        // why in words.
        printf("%s%s", attribute.failure_text, attribute.label);
        print_status(written < 0 ? static_cast<long>(written) : static_cast<long>(B_ERROR));
        printf(" %s\n", path);
        if (failure != NULL)
            *failure = written < 0 ? static_cast<status_t>(written) : B_ERROR;
        return false;
    }
    return true;
}

bool TagViewer_window::is_mpeg_file(BNode& node)
{
    // Each line names the file: a selection may hold many.
    attr_info info;
    if (node.GetAttrInfo(TYPE_ATTRIBUTE, &info) != B_OK) {
        beep();
        printf("File was not 'audio/x-mpeg'. %s (it has no type)\n", node.Path());
        return false;
    }

    char buffer[kAttributeBufferSize];
    ssize_t length = node.ReadAttr(TYPE_ATTRIBUTE, B_STRING_TYPE, 0, buffer, sizeof(buffer));
    if (length <= 0) {
        beep();
        printf("No BEOS:MIME attribute? %s: ", node.Path());
        if (length == 0)
            printf("B_OK (the type is empty)\n");
        else
            trace_status(length);
        return false;
    }

    if (!is_mpeg_type(buffer, length)) {
        beep();
        printf("File was not 'audio/x-mpeg'. %s\n", node.Path());
        return false;
    }
    return true;
}

bool TagViewer_window::is_mpeg_type(char* buffer, ssize_t length)
{
    // The last byte is taken for the stored NUL.
    buffer[length - 1] = '\0';
    return strcmp(buffer, MPEG_MIME_TYPE) == 0;
}
