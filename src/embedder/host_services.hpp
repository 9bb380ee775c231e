#pragma once
// What the embedder asks of the toolkit it runs in: the page, native dialogs,
// the clipboard, the window and the network. One implementation per toolkit
// (window/gtk/, window/win32/), a recording fake in the tests. Every call is
// made on the main thread, and every callback comes back on it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorpel::embedder {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The answer to an HTTP fetch before its body.
struct HttpFetchStart {
    int status = 0;
    HeaderList headers;
};

// One HTTP fetch's events, in order: started once (unless the fetch fails
// before an answer), received for each piece of the body, finished once.
class HttpFetchObserver {
public:
    virtual ~HttpFetchObserver() = default;
    virtual void started(HttpFetchStart start) = 0;
    // Returns false to stop reading; finished() still follows, with a failure.
    virtual bool received(std::string_view bytes) = 0;
    // nullopt: the body is complete; otherwise the network's description of the failure.
    virtual void finished(std::optional<std::string> failure) = 0;
};

class HostServices {
public:
    virtual ~HostServices() = default;

    // Runs `script` in the main frame of the frontend page; dropped while the
    // view shows any other page.
    virtual void run_script(const std::string& script) = 0;

    // The native Save dialog, proposing `suggested_name`. `chosen` is called
    // exactly once: with the path, or with nullopt when the user cancels.
    virtual void choose_save_path(const std::string& suggested_name,
                                  std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;

    // Puts `text` (UTF-8) on the system clipboard.
    virtual void copy_text(const std::string& text) = 0;

    // The page's zoom: 1.0 is 100 %.
    virtual void set_zoom_factor(double factor) = 0;

    // Raises the window, or asks the desktop to flag it when it may not.
    virtual void bring_to_front() = 0;

    // Opens an http or https address in the default browser (the caller has
    // checked the scheme).
    virtual void open_in_browser(const std::string& address) = 0;

    // Shows the folder holding `path` in the file manager, with the file selected where it can.
    virtual void show_item_in_folder(const std::filesystem::path& path) = 0;

    // Fetches an http or https address with the platform's HTTP stack, without
    // blocking; the observer is kept until it has been told finished().
    virtual void fetch_http(const std::string& address, const HeaderList& headers,
                            std::shared_ptr<HttpFetchObserver> observer) = 0;
};

}  // namespace vorpel::embedder
