// Inside the journal: the record format's pieces, the action files and
// their writers, shared by its reading (JournalRead.cpp), its writing
// (Journal.cpp), the stored values and records (JournalFormat.cpp) and the
// folders and processes (JournalFolder.cpp).
#pragma once

#include "Journal.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace journal {

constexpr uint32_t kSync = 0x4352504b; // "KPRC" in the file
constexpr size_t kHeadSize = 12;
// A record longer than this is damage, not a record: no save writes one.
constexpr uint32_t kMaxRecord = 16u << 20;
constexpr char kPrefix[] = "action-";

enum Kind : uint8_t { kBegin = 'B', kBefore = 'F', kAfter = 'D', kEnd = 'E' };
enum : uint8_t { kWritesBlock = 1, kHadTag = 2, kRemovesBlock = 4 };

// #pragma mark - Encoding

void put(std::string& out, uint64_t value, int bytes);
void put_u8(std::string& out, uint8_t v);
void put_u32(std::string& out, uint32_t v);
void put_u64(std::string& out, uint64_t v);
void put_str(std::string& out, const std::string& s);
uint32_t crc_of(const char* data, size_t size);

// Reads a payload; every getter fails once the bytes run out.
class Reader {
public:
    Reader(const char* data, size_t size) : fData(data), fSize(size) {}
    bool ok() const { return fOk; }
    bool at_end() const { return fPos == fSize; }
    uint64_t get(int bytes)
    {
        if (!fOk || fSize - fPos < static_cast<size_t>(bytes)) {
            fOk = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= static_cast<uint64_t>(static_cast<unsigned char>(fData[fPos + i])) << (8 * i);
        fPos += bytes;
        return v;
    }
    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t u64() { return get(8); }
    std::string bytes(size_t n)
    {
        if (!fOk || fSize - fPos < n) {
            fOk = false;
            return {};
        }
        std::string s(fData + fPos, n);
        fPos += n;
        return s;
    }
    std::string str() { return bytes(u32()); }

private:
    const char* fData;
    size_t fSize;
    size_t fPos = 0;
    bool fOk = true;
};

std::string encode_before(const FileBefore& b, uint32_t seq);
bool decode_before(Reader& r, FileBefore* b);

// #pragma mark - Files, folders and writers

bool write_at(int fd, const std::string& bytes, uint64_t offset);
bool make_folders(const std::string& path);
std::vector<uint64_t> action_ids(int dirfd, std::vector<std::string>* others = nullptr);
std::string action_name(uint64_t id);
uint64_t own_pid_namespace();
enum class Process { kRuns, kGone, kUnknown };
// Whether process `pid` runs, and since when (clock ticks since boot).
Process process_start(int32_t pid, uint64_t* started);
bool writer_runs(const Action& action);

// #pragma mark - Reading

bool scan(int fd, uint64_t size, Action* action, Depth depth, uint64_t* end = nullptr,
          bool* journal = nullptr);
int open_action(int dirfd, const std::string& path, int flags, struct stat* st, std::string* error);
bool being_written(int fd, const Action& action);
bool lock_gone_writer(int fd);

} // namespace journal
