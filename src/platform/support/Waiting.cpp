#include "Waiting.h"
#include "HandlerCache.h"

namespace {

thread_local std::shared_ptr<void> tHold;

} // namespace

void before_wait()
{
    // Let go first: the hold's owner may be waiting to go.
    tHold.reset();
    HandlerCache::Forget();
}

void hold_until_wait(std::shared_ptr<void> hold)
{
    tHold = std::move(hold);
}
