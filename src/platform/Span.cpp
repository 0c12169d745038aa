/*
 * Marks each thread's current span with a number from one shared counter; 0 means none is open.
 */
#include "StoragePrivate.h"

#include <atomic>

namespace {

std::atomic<uint64> sNextSpan{1};
thread_local uint64 tSpan = 0;

} // namespace

namespace be_private {

uint64 current_span()
{
    return tSpan;
}

void begin_span()
{
    tSpan = sNextSpan.fetch_add(1, std::memory_order_relaxed);
}

void end_span()
{
    tSpan = 0;
}

void break_span()
{
    // Outside a span a break must not open one.
    if (tSpan != 0)
        begin_span();
}

} // namespace be_private
