#pragma once
// A log-out or `kill` (SIGTERM, SIGHUP) and Ctrl+C in the starting terminal close the
// window the normal way, so the settings are saved as on any other close; nobody is
// there to answer a box then, so what the close has to report goes to standard error.
class TForm1;

void closeOnTerminationSignals(TForm1* window);
