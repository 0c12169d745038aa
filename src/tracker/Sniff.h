// Gives files that have no type attribute one, from their content, as the
// file manager does before it hands them to an add-on.
#pragma once

#include <string>

// The MIME type stored for the file: "audio/mpeg" is stored as the older
// "audio/x-mpeg" that the add-on looks for. Empty when nothing is known.
std::string sniff_type(const std::string& path);
// Stores the sniffed type, for a file known to have none; true when stored.
bool give_type(const std::string& path);
// Stores the sniffed type when the file has no "BEOS:TYPE" yet; true when it
// has one afterwards.
bool ensure_type(const std::string& path);
