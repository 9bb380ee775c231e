#pragma once
// The page's protocol channel when the program is the frontend's backend (a
// frontend page without a ws= key): the page sends each message with
// DevToolsHost.sendMessageToBackend, which the adapter posts as
// "dispatchProtocolMessage", and receives through DevToolsAPI.dispatchMessage,
// or dispatchMessageChunk for a large message in pieces.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "embedder/embedder_message.hpp"

namespace vorpel::embedder {

// Takes each protocol message the page sends.
using BackendMessages = std::function<void(std::string_view message)>;

// A message larger than this goes to the page in pieces of at most this many bytes.
constexpr std::size_t FRONTEND_MESSAGE_PIECE = 1u << 20;

// Whether `message` is the page's protocol message; if so, it has been passed
// to `backend`, or dropped when there is none. It is not answered: the page
// waits for nothing.
bool route_to_backend(const EmbedderMessage& message, const BackendMessages& backend);

// Hands the protocol message `message` (UTF-8; a byte that is not becomes
// U+FFFD) to the page: gives `run_script` the scripts to run in the page, in
// order.
void dispatch_to_frontend(std::string_view message, const std::function<void(const std::string& script)>& run_script);

}  // namespace vorpel::embedder
