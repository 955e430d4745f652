#pragma once
// The program directory (`local_root`): where the executable is, links resolved. The message
// catalogs are read from it before the application object exists, so it is taken from the
// kernel's view of the running executable, not from QCoreApplication.

#include <QString>

namespace tavlin {

// Directory of the resolved executable; empty when it cannot be determined.
QString resolvedProgramDir();

// The program directory, determined once.
QString local_root();

} // namespace tavlin
