/*
 * Strips the chunk framing from a body that may be split at any byte. feed() copies chunk data in
 * bulk and hands every other byte to take(), which moves `step_` on or returns false, and feed()
 * then marks the body malformed. The position between calls lives in `step_`, `size_` and
 * `size_has_digits_`. After the end or a fault, feed() uses no more bytes.
 */
#include "discovery/chunked_body.hpp"

#include <algorithm>

#include "discovery/http_response.hpp"
#include "text/hex.hpp"

namespace vorpel::discovery {

std::size_t ChunkedBodyDecoder::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (used < bytes.size() && state_ == State::reading) {
        if (step_ == Step::data) {
            // With 10 bytes of the chunk to come and 4 at hand, 4 are copied and `size_` stays at
            // 6 for the next call.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(size_, bytes.size() - used));
            body_.append(bytes.substr(used, count));
            used += count;
            size_ -= count;
            if (size_ == 0) step_ = Step::data_cr;
            continue;
        }
        // The byte that causes a fault still counts as used.
        if (!take(bytes[used++])) state_ = State::malformed;
    }
    return used;
}

bool ChunkedBodyDecoder::end_size_line() {
    // A chunk of size 0 is the last one and carries no data, so the trailers follow directly.
    step_ = size_ == 0 ? Step::trailer_start : Step::data;
    return true;
}

bool ChunkedBodyDecoder::take(char c) {
    switch (step_) {
        case Step::size:
            if (const int digit = text::hex_digit_value(c); digit >= 0) {
                // "1a" gives 1, then 1 * 16 + 10 = 26.
                size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
                size_has_digits_ = true;
                // No chunk can be larger than a whole response may be.
                return size_ <= MAX_RESPONSE_SIZE;
            }
            if (!size_has_digits_) return false;
            if (c == ';' || c == ' ' || c == '\t') {
                step_ = Step::extension;
                return true;
            }
            if (c == '\r') {
                step_ = Step::size_lf;
                return true;
            }
            return c == '\n' && end_size_line();
        case Step::extension:
            if (c == '\n') return end_size_line();
            if (c == '\r') step_ = Step::size_lf;
            return true;
        case Step::size_lf:
            return c == '\n' && end_size_line();
        case Step::data_cr:
            if (c == '\r') {
                step_ = Step::data_lf;
                return true;
            }
            [[fallthrough]];
        case Step::data_lf:
            if (c != '\n') return false;
            step_ = Step::size;
            // `size_` is already 0, counted down by feed(). Without clearing the flag, an empty
            // size line would pass as a chunk of size 0 and end the body.
            size_has_digits_ = false;
            return true;
        case Step::trailer_start:
            if (c == '\r') {
                step_ = Step::final_lf;
            } else if (c == '\n') {
                state_ = State::done;
            } else {
                step_ = Step::trailer;
            }
            return true;
        case Step::trailer:
            if (c == '\n') step_ = Step::trailer_start;
            return true;
        case Step::final_lf:
            if (c != '\n') return false;
            state_ = State::done;
            return true;
        case Step::data:
            break;  // chunk data is taken whole by feed()
    }
    return false;
}

}  // namespace vorpel::discovery
