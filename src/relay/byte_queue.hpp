#pragma once
// Bytes on their way to one socket: appended at the back, sent from the front.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vorpel::relay {

class ByteQueue {
public:
    std::size_t size() const { return bytes_.size() - start_; }
    bool empty() const { return size() == 0; }

    void append(std::string_view bytes) { bytes_.append(bytes); }
    // Room for `count` more bytes at the back, to receive into; commit() says how many came.
    std::span<std::byte> reserve(std::size_t count);
    void commit(std::size_t count);

    std::span<const std::byte> front() const { return std::as_bytes(std::span(bytes_).subspan(start_)); }
    void consume(std::size_t count);

private:
    std::string bytes_;
    std::size_t start_ = 0;
    std::size_t reserved_ = 0;
};

}  // namespace vorpel::relay
