// Kit-internal: a log of the input a window gets, for finding out what a
// desktop delivered.
#pragma once

class QWidget;

// With PELKORIN_EVENT_LOG=FILE in the environment, writes every input and
// focus event of the application to FILE (GUI thread; lives as long as `host`).
void install_event_log(QWidget* host);
