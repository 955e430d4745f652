#include "forms/formsetup.h"

namespace tavlin::forms {

QRegularExpression namePattern() {
    // Letters of any script, accents typed as combining marks, and what real names carry
    // between letters: blank, apostrophe (' and U+2019), hyphen (- and U+2010) and the middle
    // dot (U+00B7, U+30FB). No digits, no control characters.
    return QRegularExpression(QStringLiteral("[\\p{L}][\\p{L}\\p{M} '\u2019\\-\u2010\u00B7\u30FB]{0,80}$"));
}

} // namespace tavlin::forms
