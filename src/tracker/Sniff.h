// Gives MP3 files that have no type attribute one, from their content, as
// the file manager does before it hands them to an add-on.
#pragma once

#include <string>

// Stores "audio/x-mpeg" when the file has no "BEOS:TYPE" yet and its
// content (or name) says MP3; true when it has a type afterwards. Other
// files, which the add-on refuses, are left untouched.
bool ensure_type(const std::string& path);
// The same for a file known to have no type: it is not looked at again.
bool give_type(const std::string& path);
