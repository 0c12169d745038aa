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

void TagViewer_window::trace_status(long code)
{
    const char* name = status_name(code);
    if (name != NULL)
        printf("%s", name);
    else
        printf("status %ld\n", code);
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
            printf("failure: %s attribute not read: ", kFields[field].name);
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
    const song_attribute& attribute = kSongAttributes[field];

    ssize_t size = static_cast<ssize_t>(strlen(text)) + 1;
    ssize_t written = node.WriteAttr(kFields[field].name, B_STRING_TYPE, 0, text, size);
    if (written != size) {
        beep();
        printf("%s", attribute.failure_text);
        if (written == B_NOT_SUPPORTED) {
            // A volume without attributes (a USB stick, a share): say which
            // file, since a batch goes through many.
            printf("%sB_NOT_SUPPORTED %s\n", attribute.label, node.Path());
        } else {
            error_check(attribute.label, written);
        }
        if (failure != NULL)
            *failure = written < 0 ? static_cast<status_t>(written) : B_ERROR;
        return false;
    }
    return true;
}

bool TagViewer_window::is_mpeg_file(BNode& node)
{
    attr_info info;
    if (node.GetAttrInfo(TYPE_ATTRIBUTE, &info) != B_OK) {
        beep();
        printf("File was not 'audio/x-mpeg'.\n");
        return false;
    }

    char buffer[kAttributeBufferSize];
    ssize_t length = node.ReadAttr(TYPE_ATTRIBUTE, B_STRING_TYPE, 0, buffer, sizeof(buffer));
    if (length <= 0) {
        beep();
        error_check("No BEOS:MIME attribute? ", length);
        return false;
    }

    if (!is_mpeg_type(buffer, length)) {
        beep();
        printf("File was not 'audio/x-mpeg'.\n");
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
