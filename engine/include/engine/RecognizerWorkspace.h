#pragma once

// The recognizer workspace for everything beyond the demonstration window: the same
// plain record, but held so that it can only begin zero-filled. A TSymbolRecognizer
// declared without braces starts with whatever its memory held, and reads a picture
// wrongly without any error; this type has no such way to be made.

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "engine/CompSym.h"

class TRecognizerWorkspace {
public:
    // Empty templates: nothing is recognised until a base is loaded.
    TRecognizerWorkspace() : recognizer_(std::make_unique<TSymbolRecognizer>()) {}
    // A workspace holding these templates, with its window and result zero-filled.
    explicit TRecognizerWorkspace(const TSymbolImage (&templates)[SymbolCount]) : TRecognizerWorkspace()
    {
        std::copy(std::begin(templates), std::end(templates), recognizer_->Templates);
    }
    TRecognizerWorkspace(const TRecognizerWorkspace& other)
        : recognizer_(std::make_unique<TSymbolRecognizer>(*other.recognizer_))
    {
    }
    TRecognizerWorkspace& operator=(const TRecognizerWorkspace& other)
    {
        *recognizer_ = *other.recognizer_;
        return *this;
    }
    // A workspace moved from is left empty, as a new one, never without a record.
    TRecognizerWorkspace(TRecognizerWorkspace&& other)
        : recognizer_(std::exchange(other.recognizer_, std::make_unique<TSymbolRecognizer>()))
    {
    }
    TRecognizerWorkspace& operator=(TRecognizerWorkspace&& other)
    {
        std::swap(recognizer_, other.recognizer_);
        *other.recognizer_ = TSymbolRecognizer{};
        return *this;
    }

    TSymbolRecognizer& operator*() { return *recognizer_; }
    const TSymbolRecognizer& operator*() const { return *recognizer_; }
    TSymbolRecognizer* operator->() { return recognizer_.get(); }
    const TSymbolRecognizer* operator->() const { return recognizer_.get(); }

private:
    // On the heap: the record is 66 KB, too much for a thread's stack to hold lightly.
    std::unique_ptr<TSymbolRecognizer> recognizer_;  // never null
};
