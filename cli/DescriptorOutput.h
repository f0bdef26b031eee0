#pragma once

// An output stream over a file descriptor that remembers why a write failed, so that
// the tool can say "No space left on device" rather than only that something failed.

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

class TDescriptorBuffer final : public std::streambuf {
public:
    explicit TDescriptorBuffer(int descriptor);
    int Error() const { return error_; }  // errno of the first failed write, 0 while none failed

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    bool Drain();
    int descriptor_;
    int error_ = 0;
    std::vector<char> buffer_;
};

class TDescriptorOutput final : public std::ostream {
public:
    explicit TDescriptorOutput(int descriptor);
    ~TDescriptorOutput() override;
    int Error() const { return buffer_.Error(); }

private:
    TDescriptorBuffer buffer_;
};

// Why writing to `out` failed: the system's reason when the stream is a
// TDescriptorOutput that saw one, otherwise a general one.
std::string WriteFailureReason(const std::ostream& out);
