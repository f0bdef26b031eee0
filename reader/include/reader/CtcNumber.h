#pragma once

// A wagon number read from a line reader's columns: for each column across the line,
// the odds of no digit there (the blank) and of each digit (connectionist temporal
// classification). Of every text the columns may spell, a beam search keeps the likeliest;
// the number is the likeliest of them of eight digits whose check digit holds, and its
// confidence is its share of the probability of all the texts kept, so that a line
// read as another length, or as two numbers about as likely, gets a low one.

#include <string>

constexpr int CtcClasses = 11;  // 0 the blank, 1 + d the digit d

struct TCtcNumber {
    std::string Text;       // eight digits whose check digit holds; empty when none was kept
    double Confidence = 0;  // 0..1
    // The first and last columns whose likeliest class is a digit (-1 when every column's
    // is the blank): how far across the line the digits reach, whatever they spell.
    int FirstDigitColumn = -1;
    int LastDigitColumn = -1;
};

// Reads `columns` columns of logits laid out class by class: logits[c * columns + t] is
// the score of class c at column t (the network's own layout). Logits that are not
// finite read as no number.
TCtcNumber DecodeCtcNumber(const float* logits, int columns);
