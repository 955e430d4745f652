#pragma once
// The program's start, in its fixed order: catalogs, directories, failure hook, log,
// application, single-instance lock, main window, event loop.

#include <QString>
#include <QStringList>

class QLockFile;

namespace tavlin {

// Runs the program; the process exit status.
int runTavlin(int& argc, char** argv);

// Asks for the program to start anew once its window has gone (after a restore). The window
// closes without the exit question; runTavlin then releases the lock and starts the new program.
void requestRestart();
[[nodiscard]] bool restartRequested();
void cancelRestart();

// Releases `lock`, so that the new program takes it at once, and starts `program` with
// `arguments` detached. False (logged) when it could not be started.
bool startAgain(QLockFile& lock, const QString& program, const QStringList& arguments);

} // namespace tavlin
