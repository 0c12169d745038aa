// Nodes: a file system object and its typed attributes.
//
// Attributes are kept in Linux extended attributes in the "user." namespace:
// attribute NAME is the extended attribute "user.NAME", whose value is the
// 32-bit type code (big-endian, so B_STRING_TYPE reads "CSTR") followed by the
// attribute's bytes. A value that does not start with one of the kit's own
// type codes was written by another program and reads whole as B_RAW_TYPE.
//
// On a file system without user extended attributes, "BEOS:TYPE" reads as
// the type the file's content gives (B_MIME_STRING_TYPE, with its NUL), every
// other attribute is missing, and writing or removing one fails with
// B_NOT_SUPPORTED.
#pragma once

#include "SupportDefs.h"
#include <memory>
#include <string>

struct early_look;
struct entry_ref;
struct node_descriptor;

// Called with the path of a file that has no type attribute ("BEOS:TYPE")
// when a node on this thread is asked for that attribute, before the answer
// is given: the host that stands in for the file manager gives the file its
// type there, as the file manager types each file it hands on, and the node
// then reads what it stored. Set for the calling thread only (the thread
// that hands files to the add-on), so that the look the add-on takes is the
// only one; null (the default) leaves untyped files as they are.
typedef void (*type_hook)(const char* path);
void set_thread_type_hook(type_hook hook);

// For a file whose type could not be stored (a read-only file or volume,
// another user's file): its "BEOS:TYPE" reads as `type` (a MIME string)
// for the rest of this process, from any node on any thread, as long as
// the file itself has none. The file stays as it was.
void hold_type_for_run(const char* path, const char* type);

struct attr_info {
    uint32 type;
    int64 size;
};

// Looks at many files at once, as a BNode would open them: `passed[i]` is
// true where refs[i] opens, is a regular file and holds the attribute
// `name`, and `accept` takes its first bytes (as ReadAttr reads them into a
// buffer of `length`; never none). The files are shared among threads
// (run_in_pieces), so `accept` must be safe on any thread. Nothing is
// told of a file that did not pass: a BNode of its own says why.
void glance_at_files(const entry_ref* refs, size_t count, const char* name, size_t length,
                     bool (*accept)(char* value, ssize_t length), bool* passed);

class BNode {
public:
    BNode() = default;
    BNode(const entry_ref* ref);
    BNode(const char* path);
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    virtual ~BNode();

    // A node set to a path that a BFile holds open, and that still names the
    // same file, uses the BFile's descriptor instead of opening it again.
    // Within the handling of one message (until it waits for anything), the
    // path is not looked up again once the BFile opened it or a node saw it.
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const char* path);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // B_OK only when the named attribute exists; fills its type and size.
    // A ReadAttr of the same attribute right after it gets the value it saw.
    status_t GetAttrInfo(const char* name, attr_info* info) const;
    // The number of bytes read (at most `length`) from `pos` on, or a
    // negative status. The type is not checked, as on the original kits.
    ssize_t ReadAttr(const char* name, type_code type, int64 pos, void* buffer,
                     size_t length) const;
    // Creates or replaces the attribute (pos 0) with `type` and the bytes;
    // returns `length` or a negative status. A value past what the file
    // system holds fails with B_DEVICE_FULL and leaves the old value; a type
    // that is not one of the kit's own fails with B_BAD_TYPE.
    ssize_t WriteAttr(const char* name, type_code type, int64 pos, const void* buffer,
                      size_t length);
    status_t RemoveAttr(const char* name);

    // Exclusive access among our nodes, in this process and others, until
    // Unlock or the node is closed (an advisory flock: programs that do not
    // ask are not held off). B_BUSY while another holds it.
    status_t Lock();
    status_t Unlock();

    // Whether the node is a regular file.
    bool IsFile() const;

    // The path the node was opened on.
    const char* Path() const { return fPath.c_str(); }

protected:
    // The journal of saves reads what a node's file holds before it changes.
    friend class BJournalEntry;

    status_t OpenNode(const char* path, int openFlags);
    // The open `fd` at `path` becomes this node's.
    void TakeDescriptor(const char* path, int fd);
    // Takes the file a read-ahead opened at `path` (File.h), and what it
    // read there for the reads that follow.
    void AdoptLook(const char* path, std::unique_ptr<early_look> look);
    // The bytes at [position, position + size) as the read-ahead found
    // them, when it did and they still hold: true with them copied.
    bool ReadEarly(int64 position, void* buffer, size_t size) const;
    // Offers the open regular file (device, inode) to BNodes that are set
    // to the same path while this object holds it open.
    void ShareDescriptor(uint64 device, uint64 inode);
    // After a write to the file's data: what a read-ahead found of its
    // bytes, of this file or of another name for it, no longer holds.
    void AfterDataWrite() const;

    // For the journal of saves, what the kit learnt of the open file in the
    // current handler cache (HandlerCache.h), so that a save does not ask
    // again. The BFile that opened it tells its size: `known` for the rest
    // of the cache while `changes` (the count of data changes) holds.
    void LearnSize(int64 size, uint64 changes, bool known);
    // Where the file is and its size, when the BFile that opened it knows.
    bool KnownFile(uint64* device, uint64* inode, int64* size) const;
    // The stored value (type code and bytes) of the extended attribute
    // `key`, or that there is none, as read or written through this file in
    // the cache.
    bool KnownValue(const std::string& key, bool* present, std::string* stored) const;

    // An attribute's stored value into fRead, as the read-ahead found it
    // or else from the file.
    status_t ReadValue(const std::string& key) const;

    // The value the last GetAttrInfo read, for the ReadAttr that follows it.
    struct AttrRead {
        std::string key;
        type_code type = 0;
        std::string value;
    };
    mutable AttrRead fRead;

    // Closed when the last node holding it goes.
    std::shared_ptr<node_descriptor> fDescriptor;
    int fFd = -1;
    status_t fStatus = B_NO_INIT;
    std::string fPath;
};
