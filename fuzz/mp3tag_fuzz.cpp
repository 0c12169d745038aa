// Feeds arbitrary file contents and attribute values through the tag record
// and the attribute rules. Input layout:
//   byte 0: bits 0-4 type value length (31 means 300 bytes), bit 5 type
//           attribute present, bit 6 Song attribute present, bit 7 type value
//           starts with "audio/x-mpeg" and its NUL
//   byte 1: Song attribute length / 2
//   byte 2: bits 0-5 text length, bits 6-7 unused
//   byte 3: the Field of the Song attribute
//   then the type value, the Song attribute value, the text to store, and
//   the rest is the file's contents.
#include "Constants.h"
#include "Mp3Tag.h"
#include "TagText.h"
#include "TagViewer_window.h"
#include "TestSupport.h"

#include <Entry.h>
#include <Node.h>
#include <String.h>
#include <UTF8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;

    std::string take(size_t count)
    {
        count = count < size ? count : size;
        std::string s(reinterpret_cast<const char*>(data), count);
        data += count;
        size -= count;
        return s;
    }
};

// One scratch file for the whole run, its folder removed at exit.
const std::string& file_path()
{
    static test::TempDir dir;
    static std::string path = [] {
        // The trace of the rules would flood the fuzzer's output. Its
        // descriptor is redirected: the kit's standard output is a stream
        // of its own, which freopen cannot reopen.
        fflush(stdout);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            abort();
        close(null);
        return dir.file("fuzz.mp3");
    }();
    return path;
}

void set_attribute(const std::string& path, const char* name, uint32_t type,
                   const std::string& value, bool present)
{
    if (present)
        test::set_attr(path, name, type, value);
    else
        removexattr(path.c_str(), (std::string("user.") + name).c_str());
}

// A source of exactly its bytes: NUL-terminated only when shorter than the
// field, so that reading past the width shows up as an overflow.
void store(Mp3Tag& tag, const std::string& text, char* raw, char* field, unsigned char width)
{
    size_t size = text.size() >= width ? text.size() : text.size() + 1;
    char* source = new char[size ? size : 1];
    memcpy(source, text.data(), text.size());
    if (text.size() < width)
        source[text.size()] = '\0';
    tag.strncpy_space(source, raw, field, width);
    delete[] source;
    if (strlen(field) > width)
        abort();
}

void check(bool ok)
{
    if (!ok)
        abort();
}

bool valid_utf8(const std::string& bytes)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = 0, n; at < bytes.size(); at += n) {
        n = utf8_sequence_length(p + at, bytes.size() - at);
        if (n == 0)
            return false;
    }
    return true;
}

// The cut a save makes: within the width, all of a text that fits, and
// never a broken character out of valid UTF-8.
void check_fit(const std::string& slice, size_t width)
{
    std::string text = slice.substr(0, slice.find('\0'));
    size_t fit = tag_text_fit(text.c_str(), width);
    check(fit <= width && fit <= text.size());
    check(text.size() > width || fit == text.size());
    check(fit + 3 >= std::min(width, text.size()));
    if (valid_utf8(text))
        check(valid_utf8(text.substr(0, fit)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const std::string& path = file_path();
    uint8_t flags = data[0];
    size_t typeLength = flags & 0x1f;
    if (typeLength == 31)
        typeLength = 300;
    bool typePresent = flags & 0x20;
    bool attributePresent = flags & 0x40;
    bool mpegPrefix = flags & 0x80;
    size_t attributeLength = static_cast<size_t>(data[1]) * 2;
    size_t textLength = data[2] & 0x3f;
    Field field = static_cast<Field>(data[3] % kFieldCount);
    Input in{data + 4, size - 4};

    std::string type = in.take(typeLength);
    if (mpegPrefix)
        type = std::string(MPEG_MIME_TYPE, sizeof(MPEG_MIME_TYPE)) + type;
    if (typeLength == 300)
        type.resize(300, 'x');
    std::string attribute = in.take(attributeLength);
    std::string text = in.take(textLength);
    std::string contents = in.take(in.size);

    // Reuse one file: write it afresh and set or clear every attribute.
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            abort();
        check(write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()));
        close(fd);
    }
    set_attribute(path, TYPE_ATTRIBUTE, 'MIMS', type, typePresent);
    for (int f = 0; f < kFieldCount; f++)
        set_attribute(path, kFields[f].name, B_STRING_TYPE, attribute,
                      attributePresent && f == field);

    entry_ref ref(path.c_str());
    {
        Mp3Tag tag(&ref);
        if (tag.InitCheck() == B_OK) {
            for (int f = 0; f < kFieldCount; f++)
                check(strlen(tag.field_text(static_cast<Field>(f))) <= kFields[f].tag_width);
            bool hadTag =
                contents.size() >= 128 && contents.compare(contents.size() - 128, 3, "TAG") == 0;

            // Store slices of the text, each field with its own shape.
            const std::string slices[] = {
                text, text.substr(text.size() / 2), text.substr(0, text.size() / 3),
                text.substr(text.size() / 4), text.substr(text.size() / 5)};
            static_assert(per_field(slices), "slices: a text for each field");
            for (int f = 0; f < kFieldCount; f++) {
                check_fit(slices[f], kFields[f].tag_width);
                store(tag, slices[f], tag.raw + kFields[f].tag_offset,
                      tag.field_text(static_cast<Field>(f)), kFields[f].tag_width);
            }
            check(memcmp(tag.raw, "TAG", 3) == 0);

            check(tag.WriteToDisk() == B_OK);
            check(tag.WriteToDisk() == B_OK);
            std::string after = test::read_file(path);
            check(after.size() == contents.size() + (hadTag ? 0 : 128));
            check(after.compare(0, after.size() - 128, contents, 0, after.size() - 128) == 0);
            check(memcmp(after.data() + after.size() - 128, tag.raw, 128) == 0);
        } else {
            char junk[] = "junk";
            tag.strncpy_space(junk, tag.raw + kFields[Title].tag_offset, tag.title,
                              kFields[Title].tag_width);
            check(tag.WriteToDisk() == B_OK);
            check(test::read_file(path) == contents);
        }
    }

    BNode node(path.c_str());
    BString value;
    if (TagViewer_window::read_attribute(node, field, &value))
        check(static_cast<size_t>(value.Length()) <= attribute.size());
    TagViewer_window::is_mpeg_file(node);
    return 0;
}
