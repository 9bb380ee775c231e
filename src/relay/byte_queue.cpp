#include "relay/byte_queue.hpp"

namespace vorpel::relay {

std::span<std::byte> ByteQueue::reserve(std::size_t count) {
    // Sent bytes are dropped before the queue grows, so it never holds more than its owner lets in.
    if (start_ > 0) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    reserved_ = bytes_.size();
    bytes_.resize(reserved_ + count);
    return std::as_writable_bytes(std::span(bytes_).subspan(reserved_));
}

void ByteQueue::commit(std::size_t count) { bytes_.resize(reserved_ + count); }

void ByteQueue::consume(std::size_t count) {
    start_ += count;
    if (start_ == bytes_.size()) {
        bytes_.clear();
        start_ = 0;
    }
}

}  // namespace vorpel::relay
