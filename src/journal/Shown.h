// Text from the journal and the file system as the command prints and sends
// it: a name may hold any byte but NUL, and a terminal takes some of them
// as commands.
#pragma once

#include <string>

// `text` as it is when every character is printable UTF-8; else as `ls`
// quotes a name on a terminal: the printable runs in single quotes, the
// other bytes as $'\n', $'\033' and the like ('a'$'\033''[31mb').
std::string shown(const std::string& text);

// A tag field's or an attribute's text in double quotes, each byte that is
// not printable UTF-8 as \xHH, and \" and \\ for those two.
std::string quoted(const std::string& text);

// At most `bytes` of `text` (valid UTF-8), cut before a whole character.
std::string cut_utf8(const std::string& text, size_t bytes);
