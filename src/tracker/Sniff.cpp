#include "Sniff.h"

#include <MimeSniff.h>
#include <Node.h>

// Only a file the add-on takes in is given a type: a text file or a folder
// it refuses stays as it was. Music the user may read but not change (on a
// read-only volume, another user's, immutable) keeps its type for this run
// only, as a volume without attributes does, and is shown all the same.
static bool store_sniffed(BNode& node, const std::string& path)
{
    std::string type = sniff_mime_type(path.c_str());
    if (type != "audio/x-mpeg")
        return false;
    // Stored with its NUL, as the kits store MIME strings.
    if (node.WriteAttr("BEOS:TYPE", B_MIME_STRING_TYPE, 0, type.c_str(), type.size() + 1) !=
        static_cast<ssize_t>(type.size() + 1))
        hold_type_for_run(path.c_str(), type.c_str());
    return true;
}

bool ensure_type(const std::string& path)
{
    BNode node(path.c_str());
    if (node.InitCheck() != B_OK)
        return false;
    attr_info info;
    if (node.GetAttrInfo("BEOS:TYPE", &info) == B_OK)
        return true;
    return store_sniffed(node, path);
}

bool give_type(const std::string& path)
{
    BNode node(path.c_str());
    return node.InitCheck() == B_OK && store_sniffed(node, path);
}
