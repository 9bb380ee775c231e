#pragma once
// Decoding a body sent with "Transfer-Encoding: chunked", fed in pieces as they
// arrive. Chunk extensions and trailers are skipped; a line may end in CR LF or
// a bare LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorpel::discovery {

class ChunkedBodyDecoder {
public:
    enum class State { reading, done, malformed };

    // Consumes the next bytes of the body and returns how many it used: all of
    // them while the body goes on, fewer when the last chunk and the trailers
    // end inside `bytes` or when a fault is found (then the state says so).
    std::size_t feed(std::string_view bytes);

    State state() const { return state_; }
    // The data of the chunks so far.
    const std::string& body() const { return body_; }

private:
    enum class Step { size, extension, size_lf, data, data_cr, data_lf, trailer_start, trailer, final_lf };

    bool take(char c);  // one byte outside chunk data; false on a fault
    bool end_size_line();

    State state_ = State::reading;
    Step step_ = Step::size;
    std::uint64_t size_ = 0;  // of the chunk being read; the data still to come while in Step::data
    bool size_has_digits_ = false;
    std::string body_;
};

}  // namespace vorpel::discovery
