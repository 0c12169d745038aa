// Feeds arbitrary bytes to BMessage::Unflatten. Damaged input must fail
// cleanly and leave the message empty; accepted input must flatten back to
// the very same bytes and unflatten again.
#include "Entry.h"
#include "Message.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage message('fuzz');
    message.AddString("stale", "left from before");
    if (message.Unflatten(data, size) != B_OK) {
        if (!message.IsEmpty() || message.what != 0)
            abort();
        return 0;
    }

    std::string flat;
    if (message.Flatten(&flat) != B_OK)
        abort();
    // The layout has one way to write each message, so what was accepted
    // comes back byte for byte.
    if (flat.size() != size || memcmp(flat.data(), data, size) != 0)
        abort();
    if (message.FlattenedSize() != static_cast<ssize_t>(flat.size()))
        abort();

    BMessage again;
    if (again.Unflatten(flat.data(), flat.size()) != B_OK)
        abort();
    std::string twice;
    if (again.Flatten(&twice) != B_OK || twice != flat)
        abort();

    // The typed lookups must cope with whatever the fields hold.
    for (const char* name : {"refs", "winloc", "a"}) {
        entry_ref ref;
        BPoint point;
        BRect rect;
        const char* text;
        int32 value;
        (void)message.FindRef(name, &ref);
        (void)message.FindPoint(name, &point);
        (void)message.FindRect(name, 0, &rect);
        (void)message.FindString(name, &text);
        (void)message.FindInt32(name, &value);
    }
    return 0;
}
