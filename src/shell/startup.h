#pragma once
// The program's start, in its fixed order: catalogs, directories, failure hook, log,
// application, single-instance lock, main window, event loop.

namespace tavlin {

// Runs the program; the process exit status.
int runTavlin(int& argc, char** argv);

} // namespace tavlin
