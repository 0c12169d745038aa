// Holding off a request to end the program while work must not be cut off
// halfway. The storage kit's: the end syncs the journal of saves first.
#pragma once

// Any thread. Work that must not be cut off halfway, such as the writes of
// one file. A request to end the program (SIGTERM, SIGINT, SIGHUP) that
// comes while any is under way waits until the last has been released, then
// flushes standard output and ends the program as the signal would; no hold
// starts after it (the thread asking waits for that end). Holds may overlap.
void hold_termination();
void release_termination();
// Whether a request to end has come and waits for the holds: work that goes
// on for long under one hold stops taking more and releases it.
bool termination_requested();
