/*
 * Counts each beep, then calls the bell hook if one is set; both are atomics, so no lock is
 * needed.
 */
#include "Beep.h"
#include "BeepPrivate.h"

#include <atomic>

static std::atomic<int32> sBeepCount{0};
static std::atomic<void (*)()> sBell{nullptr};

status_t beep()
{
    sBeepCount.fetch_add(1);
    if (auto bell = sBell.load())
        bell();
    return B_OK;
}

int32 beep_count()
{
    return sBeepCount.load();
}

void set_bell_hook(void (*bell)())
{
    sBell.store(bell);
}
