#pragma once
// What every window of the program shares: the form font, the blue theme and the icon.

#include <QString>

#include <optional>

class QFont;
class QWidget;

namespace tavlin {

// Registers "simsun.ttc" of the working directory with the application font database and gives
// its first family (of a collection of regional faces, the Simplified Chinese one); nothing
// when the file is missing or holds no family.
std::optional<QString> registerFormFont();

// As registerFormFont, but a missing font is a failure (TracedError) that ends the start-up.
QString requireFormFont();

// The blue theme style sheet (built-in resource).
QString themeStyleSheet();

// `font` on a page or dialog and on every widget on it: under the theme's style sheet Qt does
// not hand a font down to the widgets by itself.
void useFontThroughout(QWidget& root, const QFont& font);

// Theme and icon "main.ico" (working directory; a missing file leaves the window without icon).
void applyWindowLook(QWidget& window);

} // namespace tavlin
