// Kit-internal: keeping the buffered trace on standard output when the program ends badly.
#pragma once

namespace be_private {

// Once per process: a fatal signal (a fault, abort, SIGTERM, SIGINT, SIGHUP)
// first flushes standard output, then takes its course as before.
void flush_trace_on_fatal_signals();

} // namespace be_private
