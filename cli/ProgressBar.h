#pragma once

// The progress of a long batch on a terminal: a bar redrawn over itself on one line,
// cleared away before any other message and at the end.

#include <cstddef>
#include <ostream>

class TProgressBar {
public:
    // Shown only when `shown` (a terminal) and the batch is long enough to need one.
    TProgressBar(std::ostream& err, std::size_t total, bool shown);
    // After `done` of the batch's files.
    void Show(std::size_t done);
    // Clears the bar; the next Show draws it again.
    void Finish();

private:
    std::ostream& err_;
    std::size_t total_;
    bool shown_;
};
