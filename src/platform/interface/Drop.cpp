/*
 * Keeps one process-wide hook in an atomic; a later set replaces it.
 */
#include "Drop.h"

#include <atomic>

static std::atomic<drop_hook> sDropHook{nullptr};

void set_drop_hook(drop_hook hook)
{
    sDropHook = hook;
}

drop_hook current_drop_hook()
{
    return sDropHook;
}
