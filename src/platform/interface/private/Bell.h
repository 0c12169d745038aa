// Kit-internal: the bell a user hears and sees.
#pragma once

// Any thread: from here on beep() rings the sound theme's bell, or the
// display's, and flashes the frame of the window whose thread beeped. A
// window does it as it is made: before there is one, a beep only counts.
void install_bell();
