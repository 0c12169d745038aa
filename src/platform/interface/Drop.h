// Files dropped on a window from another program pass the host's hook first.
#pragma once

// Called on the GUI thread with the path of each dropped file, in drop order,
// before the window's thread sees the drop. The host that stands in for the
// file manager types the files here, as the file manager types every file it
// hands on. Null (the default) leaves the files as they are.
typedef void (*drop_hook)(const char* path);
void set_drop_hook(drop_hook hook);
drop_hook current_drop_hook();
