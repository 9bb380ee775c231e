#pragma once
// What the inspector host says about itself that changes how the window
// attaches: a Chromium-based host (a browser, Electron, CEF) refuses WebSocket
// handshakes from origins it does not allow, and its pages want the full
// frontend. Read from /json/version and /json only; no debug session is opened to find out.

#include <string_view>

#include "discovery/discover.hpp"
#include "discovery/ws_target.hpp"

namespace vorpel::discovery {

struct HostKind {
    bool chromium = false;  // the host checks the origin of WebSocket handshakes
    bool page = false;      // the shown target is a Chromium page, for the full frontend
    bool operator==(const HostKind&) const = default;
};

// A /json/version body whose "Browser" or "User-Agent" names Chrome ("Chrome/…",
// "HeadlessChrome/…"; Electron and CEF report Chrome too). node says
// "node.js/…", deno "Deno/…".
bool names_chromium(std::string_view version_body);

// The target types of Chromium that show a document: page, iframe, webview, background_page.
bool is_page_type(std::string_view type);

// Chromium's targets live under "/devtools/" (page, browser, worker…); node's
// and deno's do not, so no further request is made for them.
bool has_devtools_path(const WsTarget& target);

// For a target under "/devtools/": asks the inspector at `address` for
// /json/version, at the addresses and with the HTTP version discovery found; on
// a Chromium host the discovered target's type says whether it is a page. A
// host that does not answer is taken as not Chromium, as before.
HostKind discover_host_kind(std::string_view address, const DiscoveredTarget& discovered);

}  // namespace vorpel::discovery
