#pragma once
// What the pages say when the store cannot be reached: the clinic's server is away, or no store
// is open at all.

class QWidget;

namespace tavlin {

// After a failed action: when the server could not be reached, says so once in a warning box
// over `parent` (the next action tries again) and returns true; the same when no store is open
// (nothing can be stored until the program starts again); otherwise shows nothing.
bool warnIfUnreachable(QWidget* parent);

} // namespace tavlin
