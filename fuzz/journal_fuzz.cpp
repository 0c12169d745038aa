// The journal's reader on any bytes: an action file is read at each depth,
// and every depth agrees on the counts. The input's first byte chooses
// whether the file starts with the journal's magic line (so that the rest
// reaches the records), the rest is the file.
#include "Journal.h"
#include "TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::TempDir dir;
    static const std::string path = dir.file("action-1");
    if (size == 0)
        return 0;
    std::string bytes;
    if (data[0] & 1)
        bytes.assign(journal::format::kMagic, sizeof journal::format::kMagic);
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    test::write_file(path, bytes);

    journal::Action whole;
    std::string error;
    bool read = journal::read_action(path, &whole, &error, journal::Depth::kWhole);
    if (read && whole.files.size() != whole.records)
        abort();
    for (journal::Depth depth :
         {journal::Depth::kSummary, journal::Depth::kFailures, journal::Depth::kOutcomes}) {
        journal::Action a;
        if (journal::read_action(path, &a, &error, depth) != read)
            abort();
        if (read && (a.file_count != whole.file_count || a.records != whole.records ||
                     a.failed_records != whole.failed_records || a.ended != whole.ended))
            abort();
    }
    return 0;
}
