// Keeping the trace in the order of the work when a thread tells a piece of
// its work later than it did it: a batch whose saves are written after one
// sync of many records, or by other threads, still reads as if each save had
// been written and told on the spot.
#pragma once

// The thread that prints the trace to standard output; one thread at a time
// (a call from another while one holds is told on the spot). A report is a piece
// of trace (a save's failure lines) that belongs at the place where
// trace_report_later() was called; it is printed later, between
// trace_report_begin() and trace_report_end(). What is printed meanwhile is
// held and goes out after the report it follows, reports in the order their
// places were made. When the last report has been made, nothing is held.
// The kit's flushes, and a fatal signal or a request to end, write what is
// held first, in its order.
void trace_report_later();
void trace_report_begin();
void trace_report_end();
