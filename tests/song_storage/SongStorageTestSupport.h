// Helpers of the storage tests: raw ID3v1 blocks and MP3-typed files.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace storage_test {

// `text` cut or padded with `pad` to `width` bytes.
inline std::string fixed(const std::string& text, size_t width, char pad = '\0')
{
    std::string s = text.substr(0, width);
    s.append(width - s.size(), pad);
    return s;
}

// An ID3v1 block from five raw fields (each cut or NUL-padded to its width).
inline std::string block(const std::string& title, const std::string& artist,
                         const std::string& album, const std::string& year,
                         const std::string& comment, unsigned char genre)
{
    return "TAG" + fixed(title, 30) + fixed(artist, 30) + fixed(album, 30) + fixed(year, 4) +
           fixed(comment, 30) + std::string(1, static_cast<char>(genre));
}

// Bytes that stand for the music: lower-case letters, so never "TAG".
inline std::string music(size_t size)
{
    std::string s(size, 'a');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// A file holding `bytes` that has the type of an MP3 file.
inline std::string mp3_file(const test::TempDir& dir, const std::string& leaf,
                            const std::string& bytes)
{
    std::string path = dir.file(leaf);
    test::write_file(path, bytes);
    test::set_mpeg_type(path);
    return path;
}

} // namespace storage_test
