// libFuzzer harness: the HTTP response reader. The same bytes fed whole and
// fed in pieces must give the same outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "discovery/http_response.hpp"

namespace {

struct Outcome {
    bool stopped = false;
    bool complete = false;
    bool received_nothing = false;
    std::string body_or_error;
    bool operator==(const Outcome&) const = default;
};

Outcome read_in_pieces(std::string_view bytes, std::size_t piece) {
    vorpel::discovery::HttpResponseReader reader;
    Outcome outcome;
    for (std::size_t at = 0; at < bytes.size() && !outcome.stopped; at += piece) {
        outcome.stopped = reader.feed(bytes.substr(at, piece));
    }
    outcome.complete = reader.complete();
    outcome.received_nothing = reader.received_nothing();
    const auto body = reader.finish();
    if (body && body->size() > vorpel::discovery::MAX_RESPONSE_SIZE) std::abort();
    outcome.body_or_error = body ? "body:" + *body : "error:" + body.error().chain().front();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the size of the pieces; the rest is what the peer sent.
    const std::size_t piece = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (read_in_pieces(bytes, bytes.size() + 1) != read_in_pieces(bytes, piece)) std::abort();
    return 0;
}
