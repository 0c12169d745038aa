// Kit-internal: the attribute codec, the stored form of a node's typed
// attributes in Linux extended attributes, under BNode (Node.h).
//
// Attribute NAME is the extended attribute "user.NAME"; its value is the
// attribute's 32-bit type code, big-endian, then the attribute's bytes. A
// value is taken as ours only when it starts with one of the kit's own type
// codes: anything else, and any value under four bytes, was written by
// another program (setfattr, a tagger) and is B_RAW_TYPE holding exactly its
// bytes, so that nothing another program stored is hidden or cut. A value
// is read whole, in one read (the journal library's journal::read_attr,
// which the journal of saves reads with too), and written whole, in one
// setxattr that replaces the old value or leaves it. Above it, a node's
// GetAttrInfo keeps the value it read for a ReadAttr of the same attribute
// right after it, so that the two agree on its size and cost one read.
//
// Any thread; the type hook is the calling thread's own.
#pragma once

#include "SupportDefs.h"

#include <string>

namespace attribute_codec {

// The extended attribute behind an attribute's name, on a node whose status
// is `node`: a node that is not open answers with its status.
status_t key_for(status_t node, const char* name, std::string* key);
// Whether `key` is the one key_for gives for `name`.
bool is_key_of(const std::string& key, const char* name);

// What `read` found in the file itself, for the journal of saves: the
// stored value whole, or that there is none. Not `known` where the read
// failed otherwise or the file system has no user attributes.
struct found_value {
    bool known = false;
    bool present = false;
    std::string stored;
};

// An attribute's type and its own bytes, from the open file `fd` at `path`.
// A file system without user attributes (FAT, exFAT, most network shares,
// ramfs) has none: there "BEOS:TYPE" reads as the type the file's content
// gives, and every other attribute is missing.
status_t read(int fd, const std::string& path, const std::string& key, type_code* type,
              std::string* value, found_value* found = nullptr);

// An attribute's type and its own bytes, from the value as it is stored.
void decode(const std::string& stored, type_code* type, std::string* value);

// The attribute as the file stores it, and nothing else: no type hook, and
// on a file system without user attributes none (B_UNSUPPORTED), so that it
// answers the same on any thread.
status_t read_stored(int fd, const std::string& key, type_code* type, std::string* value);

// The stored form of an attribute of `type` holding the bytes: the type
// code, big-endian, then the bytes. What write stores, and what the journal
// of saves records a save is about to store.
std::string encode(type_code type, const void* bytes, size_t length);

// Replaces the attribute whole with `type` and the bytes. A type that is not
// one of the kit's own fails with B_BAD_TYPE; a value past what the file
// system holds fails with B_DEVICE_FULL and leaves the old value.
status_t write(int fd, const std::string& key, type_code type, const void* bytes, size_t length);

status_t remove(int fd, const std::string& key);

} // namespace attribute_codec
