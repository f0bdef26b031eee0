/*
 * Draws a bar for a long batch over itself on one terminal line, starting each drawing with a
 * carriage return, and blanks that line on request.
 */
#include "ProgressBar.h"

#include <string>

namespace {

// Batches shorter than this finish before a progress bar would tell anything.
constexpr std::size_t ProgressMinimumFiles = 300;
constexpr std::size_t BarWidth = 40;

} // namespace

TProgressBar::TProgressBar(std::ostream& err, std::size_t total, bool shown)
    : err_(err), total_(total), shown_(shown && total > ProgressMinimumFiles)
{
}

void TProgressBar::Show(std::size_t done)
{
    // Draws at every 50th file and at the last. The bar is shown only for totals above 300, so the
    // division below never meets a zero: 150 of 400 fills 15 of 40 cells.
    if (!shown_ || (done % 50 != 0 && done != total_))
        return;
    const std::size_t filled = done * BarWidth / total_;
    err_ << "\r[" << std::string(filled, '#') << std::string(BarWidth - filled, ' ') << "] " << done << '/' << total_
         << std::flush;
}

void TProgressBar::Finish()
{
    // The line takes 44 columns and two counts, each no longer than the total, so these blanks
    // cover it.
    if (shown_)
        err_ << '\r' << std::string(60 + 2 * std::to_string(total_).size(), ' ') << '\r' << std::flush;
}
