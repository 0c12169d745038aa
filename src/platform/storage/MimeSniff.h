// A file's type from what it holds, as the file manager gives files a type.
#pragma once

#include <string>

// The MIME type of the file's content, or of its name when the content says
// nothing. "audio/mpeg" comes as the older "audio/x-mpeg" that the kits'
// programs look for. Empty when nothing is known.
std::string sniff_mime_type(const char* path);
