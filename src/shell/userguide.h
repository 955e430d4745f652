#pragma once
// The user guide of the Help menu: found where the package installs it or where a build puts
// it, and opened in the desktop's viewer.

#include <QString>

class QWidget;

namespace tavlin {

// The guide for a program in `programDir`: <prefix>/share/doc/tavlin/guide.md when the program
// is installed as <prefix>/lib/tavlin, else the build's copy in <programDir>/doc; empty when
// neither exists.
QString userGuideFile(const QString& programDir);

// Opens the guide of the running program in the desktop's viewer; says so over `parent` when
// there is none or it cannot be opened.
void openUserGuide(QWidget* parent);

} // namespace tavlin
