#pragma once
// The DevTools frontend's embedder. The frontend's own adapter
// (devtools_compatibility.js) turns InspectorFrontendHost calls into JSON
// messages {"id", "method", "params"} to a DevToolsHost object; this class
// writes that object (the binding, injected with the adapter into the
// frontend's page at document start), answers the messages through
// HostServices, and keeps what outlives a run (preferences, zoom) in a
// per-user folder.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "embedder/backend_channel.hpp"
#include "embedder/host_services.hpp"

namespace vorpel::embedder {

struct DevToolsHostSettings {
    // Where preferences and the zoom level are kept between runs; empty: nothing is kept.
    std::filesystem::path state_folder;
    // What DevToolsHost.platform() tells the frontend: "linux", "windows" or "mac".
    std::string platform;
    // The only origin whose main frame gets the binding, e.g. "http://devtools.localhost".
    std::string page_origin;
    // When set, uncaught exceptions, unhandled rejections and style rules the
    // engine refused are appended to this file, one per line (for diagnosis and tests).
    std::optional<std::filesystem::path> page_error_log;
    // Where the page's protocol messages go when the program is its backend
    // (no ws= key); unset: they are dropped.
    BackendMessages backend = {};
    // What the page reads for a preference the user's stored ones do not set.
    std::map<std::string, std::string> preference_defaults = {};
};

class DevToolsHost {
public:
    DevToolsHost(HostServices& services, DevToolsHostSettings settings);
    // Removes the temporary files of saves that were not finished.
    ~DevToolsHost();
    DevToolsHost(const DevToolsHost&) = delete;
    DevToolsHost& operator=(const DevToolsHost&) = delete;

    // The script to run at document start in the frontend's main frame: a guard
    // (nothing happens in a frame, or at an origin other than page_origin), the
    // binding posting its messages through `post_function` (a JavaScript
    // expression naming a function of one string, e.g.
    // "window.webkit.messageHandlers.devtoolsHost.postMessage"), the engine
    // fixes, then `adapter_source`.
    std::string document_start_script(std::string_view post_function, std::string_view adapter_source) const;

    // One text the binding posted: "<token> <page> <message>". Texts without
    // this run's token are ignored, and so are those of a page that has gone
    // (a reload or a navigation since); the first text of a new page drops what
    // the last one asked for that is still under way (reads, fetches, saves);
    // a message that is not JSON or has wrong types is ignored, one naming an
    // unknown method is answered with null. Never throws.
    void handle_posted_text(std::string_view text);

    // The zoom level shown now (restored from the last run at construction).
    double zoom_factor() const;

    struct State;  // shared with the callbacks of dialogs and fetches

private:
    std::shared_ptr<State> state_;
};

}  // namespace vorpel::embedder
