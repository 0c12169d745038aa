// Kit-internal: the font configuration, read as the application is made.
#pragma once

// Waits until the font configuration read as the application was made is
// in: the GUI thread calls it before it builds widgets, so that Qt finds it
// read rather than reading it again.
void wait_for_fonts();
