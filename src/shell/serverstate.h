#pragma once
// What the pages say when the clinic's server cannot be reached.

class QWidget;

namespace tavlin {

// After a failed action: when the server could not be reached, says so once in a warning box
// over `parent` (the next action tries again) and returns true; otherwise shows nothing.
bool warnIfUnreachable(QWidget* parent);

} // namespace tavlin
