#include "discovery/ws_target.hpp"

#include "discovery/json.hpp"
#include "discovery/target_list.hpp"

namespace vorpel {
namespace {

std::string strip_ws_scheme(std::string_view url) {
    for (std::string_view scheme : {"ws://", "wss://"}) {
        if (url.starts_with(scheme)) return std::string(url.substr(scheme.size()));
    }
    return std::string(url);
}

}  // namespace

Result<std::string> select_ws_target(std::string_view body) {
    auto document = json::parse(body);
    if (!document) {
        return std::unexpected(
            Error::from_message(document.error().to_string()).context("inspector /json was not valid JSON"));
    }
    const json::Value* url = nullptr;
    if (document->is_array() && !document->as_array().empty()) {
        url = document->as_array().front().member("webSocketDebuggerUrl");
    }
    if (url == nullptr || !url->is_string()) {
        return fail("no webSocketDebuggerUrl in inspector /json: " + std::string(body));
    }
    return strip_ws_scheme(url->as_string());
}

Result<std::string> discover_ws_target(std::string_view address) {
    const std::string context = "failed to read inspector targets from http://" + std::string(address) + "/json";
    auto body = fetch_target_list(address);
    if (!body) return std::unexpected(std::move(body.error()).context(context));
    return with_context(select_ws_target(*body), context);
}

}  // namespace vorpel
