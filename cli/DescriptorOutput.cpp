/*
 * Collects stream output in a buffer and writes it to a file descriptor, keeping the errno of the
 * first failed write so that a message can give the cause. A full buffer and a flush both go
 * through Drain, which refuses further work once a write has failed.
 */
#include "DescriptorOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t BufferSize = 1 << 16;

} // namespace

TDescriptorBuffer::TDescriptorBuffer(int descriptor) : descriptor_(descriptor), buffer_(BufferSize)
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool TDescriptorBuffer::Drain()
{
    // Once a write has failed the rest of the output is lost; writing on would only
    // interleave a later part with the missing one.
    if (error_ != 0)
        return false;
    const char* next = pbase();
    while (next < pptr()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t written = ::write(descriptor_, next, static_cast<std::size_t>(pptr() - next));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in to keep the error nonzero.
            error_ = written < 0 ? errno : EIO;
            return false;
        }
        next += written;
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return true;
}

TDescriptorBuffer::int_type TDescriptorBuffer::overflow(int_type c)
{
    // Draining makes room for c, which did not fit.
    if (!Drain())
        return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int TDescriptorBuffer::sync()
{
    return Drain() ? 0 : -1;
}

TDescriptorOutput::TDescriptorOutput(int descriptor) : std::ostream(nullptr), buffer_(descriptor)
{
    // The base class is constructed before buffer_, so the buffer is attached only now.
    rdbuf(&buffer_);
}

TDescriptorOutput::~TDescriptorOutput()
{
    // Destroying the buffer writes nothing by itself; without this flush its last bytes would be
    // lost.
    flush();
}

std::string WriteFailureReason(const std::ostream& out)
{
    const auto* stream = dynamic_cast<const TDescriptorOutput*>(&out);
    const int error = stream != nullptr ? stream->Error() : 0;
    return error != 0 ? std::strerror(error) : "the write failed";
}
