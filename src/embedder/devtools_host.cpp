/*
 * Serves the requests a DevTools frontend page makes of the window around it.
 * document_start_script builds the script that gives the page its binding and a random token;
 * handle_posted_text accepts only texts that carry this token, settles which page is speaking and
 * passes the parsed message to State::handle. Answers go back as scripts run through HostServices.
 * Saves, file reads and HTTP fetches can last longer than one message, so a change of page clears
 * the state they share or makes their late results count for nothing.
 */
#include "embedder/devtools_host.hpp"

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <system_error>

#include "embedder/atomic_file.hpp"
#include "embedder/embedder_message.hpp"
#include "embedder/network_resource.hpp"
#include "embedder/page_scripts.hpp"
#include "embedder/path_text.hpp"
#include "embedder/preference_store.hpp"
#include "embedder/save_streams.hpp"
#include "embedder/window_state_file.hpp"
#include "embedder/zoom_steps.hpp"
#include "json/json_writer.hpp"
#include "platform/moment_log.hpp"
#include "text/ascii.hpp"
#include "text/base64.hpp"
#include "text/hex.hpp"

namespace vorpel::embedder {
namespace {

// The most one call of read_file_piece reads, and so also the size of its buffer.
constexpr std::size_t FILE_PIECE = 1u << 20;
constexpr std::string_view PREFERENCES_FILE = "preferences.json";

// 128 random bits: a page that is not ours cannot guess it.
std::string new_token() {
    // Four draws of eight hex digits make 32 characters. None is a space, which matters because
    // handle_posted_text expects a space right after the token.
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) token += text::hex_text(random(), 8, text::HexLetters::lower);
    return token;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again: "a" to "aa" ends after one pass. `from` must not be empty, or the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The JSON writer's form is used because the text is placed in scripts as a number literal.
std::string number_text(double number) { return json::write(json::Value(number)); }

bool is_web_address(std::string_view address) {
    return text::starts_with_ignoring_case(address, "http://") || text::starts_with_ignoring_case(address, "https://");
}

// The file name a save proposes: the URL's last path segment, without what a
// file name may not hold.
std::string suggested_file_name(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (const auto slash = url.find_last_of('/'); slash != std::string_view::npos) url.remove_prefix(slash + 1);
    std::string name;
    for (char c : url) {
        // The cast keeps bytes from 0x80 up: as a signed char they would be negative, compare
        // below 0x20 and be dropped, which would destroy UTF-8 names.
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) continue;
        name += c;
    }
    // An address that ends in a slash leaves no name, and "." and ".." would name folders.
    if (name.empty() || name == "." || name == "..") return "download";
    return name;
}

// Splits "Name: value" lines at CRLF. Lines without a colon or without a name are skipped, so "A:
// 1\r\nbad\r\nB:2" gives A=1 and B=2. The order is kept, and so are repeated names.
HeaderList parse_request_headers(std::string_view text) {
    HeaderList headers;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        // The last line may lack its CRLF. That case is apart because npos + 2 would wrap around
        // to 1 and remove a single character.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

json::Value object_of(std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object object;
    for (const auto& [name, value] : members) object.emplace(name, value);
    return json::Value(std::move(object));
}

}  // namespace

// Lives in a shared_ptr, as weak_from_this requires. Callbacks handed to the services hold only
// weak pointers, so an answer that comes after the host is gone finds no state and does nothing.
struct DevToolsHost::State : std::enable_shared_from_this<State> {
    State(HostServices& services_, DevToolsHostSettings settings_)
        : services(services_),
          settings(std::move(settings_)),
          token(new_token()),
          preferences(settings.state_folder.empty() ? std::filesystem::path() : settings.state_folder / PREFERENCES_FILE) {
        zoom = read_zoom();
    }

    // Only a reference is kept, so the services must outlive this state.
    HostServices& services;
    DevToolsHostSettings settings;
    // Written into the start script and expected at the head of every posted text.
    std::string token;
    PreferenceStore preferences;
    SaveStreams saves;
    // The URLs whose Save dialog is open, with the content of the latest
    // request to save each: a second request while the dialog is open opens no
    // second one (the frontend keeps one pending save per URL, so one answer is
    // all it waits for), and the answer saves what was asked last.
    std::map<std::string, std::shared_ptr<std::string>> choosing;
    double zoom = DEFAULT_ZOOM;

    // --- Pages ------------------------------------------------------------------
    // Each page load of the frontend names itself with a random id in every
    // message. Answers go only to the page that asked: a script for the page
    // runs only while that page is shown, and work of a page that has gone
    // (after a reload or a navigation) is dropped when the next page speaks.
    std::string page;
    // Gains one id with each change of page. Without it, a late message from an old page would
    // look like a new page and throw away the current one's work.
    std::set<std::string> gone_pages;
    // Save dialogs and fetches note this number when they start and compare it when they answer; a
    // difference means that their page has gone.
    std::uint64_t generation = 0;  // changes with the page

    // False for a page that has gone: its messages are ignored.
    bool take_page(std::string_view id) {
        // The usual case: the page already shown speaks again, and nothing is reset.
        if (id == page) return true;
        if (gone_pages.contains(std::string(id))) return false;
        // An empty `page` means that none has spoken yet; handle_posted_text lets no empty id
        // through, so there is no confusion with a real one.
        if (!page.empty()) gone_pages.insert(page);
        page = std::string(id);
        ++generation;
        // Work the old page started is dropped together. `choosing` must be cleared as well: an
        // entry left behind would make the new page's save of the same URL wait for a dialog whose
        // answer the generation check throws away.
        file_reads.clear();
        saves.give_up_all();
        choosing.clear();
        return true;
    }
    void to_page(const std::string& script) {
        // The check runs inside the page, at the moment the script does, because a navigation may
        // come between this call and the script's turn.
        services.run_script("if (window.DevToolsHost && DevToolsHost.embedderPage === " + json::quoted(page) + ") {" +
                            script + "}");
    }

    // --- Talking to the page -------------------------------------------------
    void ack(std::int64_t id, const json::Value& result) {
        // An id of 0 marks a message whose sender waits for no answer.
        if (id == 0) return;
        to_page("DevToolsAPI.embedderMessageAck(" + std::to_string(id) + "," + json::write(result) + ");");
    }
    // `arguments` goes into the script as it stands, so callers must already have made literals of
    // it, with json::quoted for text and number_text for numbers.
    void call(std::string_view function, const std::string& arguments) {
        to_page("DevToolsAPI." + std::string(function) + "(" + arguments + ");");
    }
    void show_failure(const std::string& text) {
        to_page("DevToolsHost.embedderShowFailure(" + json::quoted(text) + ");");
    }

    // --- Zoom, kept between runs ---------------------------------------------
    std::filesystem::path window_state_file() const {
        // An empty state folder gives an empty path, which read_zoom and apply_zoom take to mean
        // that nothing is kept between runs.
        return settings.state_folder.empty() ? std::filesystem::path() : settings.state_folder / WINDOW_STATE_FILE;
    }
    double read_zoom() const {
        if (window_state_file().empty()) return DEFAULT_ZOOM;
        const auto factor = read_window_state(window_state_file(), "zoomFactor");
        // A missing or non-numeric entry falls back to the default, and a number out of range is
        // brought into it by the clamp.
        return factor && factor->is_number() ? clamp_zoom(factor->as_number()) : DEFAULT_ZOOM;
    }
    void apply_zoom(double factor) {
        // Clamped first, so that the window, the page and the file all get the same factor.
        zoom = clamp_zoom(factor);
        services.set_zoom_factor(zoom);
        to_page("DevToolsHost.embedderSetZoomFactor(" + number_text(zoom) + ");");
        if (!window_state_file().empty()) {
            write_window_state(window_state_file(), "zoomFactor", json::Value(zoom));
        }
    }

    // --- Saving -----------------------------------------------------------------
    void save(const EmbedderMessage& message) {
        // The parameters are the URL, the content, whether to ask for a file even if one is known,
        // and whether the content is base64.
        const std::string* url = string_param(message, 0);
        if (url == nullptr) return;
        const std::string* content_param = string_param(message, 1);
        std::string content = content_param != nullptr ? *content_param : std::string();
        // Decoding comes before any file is chosen or opened, so bad data costs neither a dialog
        // nor the old file. The page is told of the cancelled save so that it does not go on
        // waiting.
        if (bool_param(message, 3).value_or(false)) {
            auto decoded = text::base64_decode(content);
            if (!decoded) {
                show_failure("Could not save " + suggested_file_name(*url) + ": the data is not valid base64.");
                call("canceledSaveURL", json::quoted(*url));
                return;
            }
            content = std::move(*decoded);
        }
        // A URL saved before goes to the same file without a dialog, unless the third parameter
        // asks for one.
        const auto known = saves.last_file(*url);
        if (known && !bool_param(message, 2).value_or(false)) {
            begin_save(*url, *known, content);
            return;
        }
        // The string is changed in place because the dialog's callback holds the same shared
        // pointer: asked with "v1" and then "v2", it writes "v2".
        if (const auto open = choosing.find(*url); open != choosing.end()) {
            *open->second = std::move(content);
            return;
        }
        auto latest = std::make_shared<std::string>(std::move(content));
        // Entered before the dialog is asked for, so that an answer given during that very call
        // finds the entry and erases it.
        choosing.emplace(*url, latest);
        std::weak_ptr<State> weak = weak_from_this();
        // The callback owns copies of the URL and the generation, since `message` may be gone by
        // the time the user answers.
        services.choose_save_path(suggested_file_name(*url),
                                  [weak, asked = generation, url = *url, latest](std::optional<std::filesystem::path> file) {
                                      auto state = weak.lock();
                                      // The page that asked has gone: nothing is written, nobody told.
                                      if (!state || state->generation != asked) return;
                                      // Erased whatever the answer was, so that the next save of
                                      // this URL can open a dialog again. The content survives the
                                      // erase, as the callback shares it.
                                      state->choosing.erase(url);
                                      if (!file) {
                                          state->call("canceledSaveURL", json::quoted(url));
                                          return;
                                      }
                                      state->begin_save(url, *file, *latest);
                                  });
    }
    // The common end of a save to a known file and to a chosen one. The page gets either savedURL
    // or canceledSaveURL, not both.
    void begin_save(const std::string& url, const std::filesystem::path& file, std::string_view content) {
        if (auto failure = saves.begin(url, file, content)) {
            show_failure("Could not save " + path_text(file) + ": " + *failure);
            call("canceledSaveURL", json::quoted(url));
            return;
        }
        call("savedURL", json::quoted(url) + "," + json::quoted(path_text(file)));
    }
    void append(const EmbedderMessage& message) {
        const std::string* url = string_param(message, 0);
        const std::string* content = string_param(message, 1);
        if (url == nullptr) return;
        // With no open save, for instance after one that failed to begin, the content is dropped,
        // but the answer below is still sent.
        if (saves.is_open(*url) && content != nullptr) {
            if (auto failure = saves.append(*url, *content)) show_failure("Could not save " + suggested_file_name(*url) + ": " + *failure);
        }
        // The frontend writes the next piece only after this; it must come even when the save failed.
        call("appendedToURL", json::quoted(*url));
    }
    void close(const EmbedderMessage& message) {
        const std::string* url = string_param(message, 0);
        // The page gets no answer to a close; a failure at this last step is only shown.
        if (url == nullptr || !saves.is_open(*url)) return;
        if (auto failure = saves.finish(*url)) show_failure("Could not save " + suggested_file_name(*url) + ": " + *failure);
    }

    // --- Loading resources --------------------------------------------------------
    void write_piece(double stream_id, std::string_view piece, bool base64) {
        call("streamWrite", number_text(stream_id) + "," + json::quoted(piece) + (base64 ? ",true" : ",false"));
    }

    // Each path leads to one answer: at once when the request is refused, otherwise after the
    // whole body has been streamed under `stream_id`.
    void load_network_resource(const EmbedderMessage& message) {
        const std::string* url = string_param(message, 0);
        const std::string* headers = string_param(message, 1);
        const auto stream_id = number_param(message, 2);
        if (url == nullptr || headers == nullptr || !stream_id) {
            ack(message.id, json::Value());
            return;
        }
        // File addresses are sorted out first, so is_web_address sees only what is not one. A
        // refused address gets the same answer as a missing file, and the page cannot tell the two
        // apart.
        const FileAddress file = parse_file_address(*url, native_path_style());
        if (file.kind == FileAddress::Kind::refused) {
            ack(message.id, file_not_found().to_json());
        } else if (file.kind == FileAddress::Kind::path) {
            load_file(message.id, *path_from_text(file.path), *stream_id);
        } else if (is_web_address(*url)) {
            fetch(message.id, *url, parse_request_headers(*headers), *stream_id);
        } else {
            ack(message.id, scheme_not_allowed().to_json());
        }
    }

    // A file goes to the page one piece at a time: each piece is read when the
    // page has taken the one before (it says so through the binding), so the
    // window's thread is never busy for longer than one piece, and the limit is
    // counted as the bytes come, whatever size the file claims (files under
    // /proc stream far more than they report).
    struct FileRead {
        std::int64_t message_id;
        double stream_id;
        std::ifstream in;
        // Bytes read so far, held against NETWORK_RESOURCE_LIMIT after each read.
        std::size_t bytes = 0;
        std::unique_ptr<StreamPieces> pieces;
    };
    // Reads under way, by the number the page sends back to ask for the next piece.
    std::map<std::int64_t, FileRead> file_reads;
    // Not reset when the page changes, so a number stands for one read during the whole life of
    // the host.
    std::int64_t last_file_read = 0;

    void load_file(std::int64_t message_id, const std::filesystem::path& file, double stream_id) {
        std::error_code error;
        // Folders, pipes and devices are turned away here; opening a pipe could block the thread
        // until something writes to it.
        if (!std::filesystem::is_regular_file(file, error)) return ack(message_id, file_not_found().to_json());
        const auto size = std::filesystem::file_size(file, error);
        if (error) return ack(message_id, file_not_found().to_json());
        // Spares the reading of a file that already reports too much; the count in read_file_piece
        // covers those that report too little.
        if (size > NETWORK_RESOURCE_LIMIT) return ack(message_id, too_large().to_json());
        std::ifstream in(file, std::ios::binary);
        if (!in) return ack(message_id, file_not_found().to_json());
        const std::int64_t number = ++last_file_read;
        // Capturing `this` is enough because the pieces belong to file_reads, a member of this
        // state, and so cannot outlive it.
        auto pieces = std::make_unique<StreamPieces>(
            [this, stream_id](std::string_view piece, bool base64) { write_piece(stream_id, piece, base64); });
        file_reads.emplace(number, FileRead{message_id, stream_id, std::move(in), 0, std::move(pieces)});
        // The first piece is read right away; each later one waits for the page's
        // "filePieceTaken".
        read_file_piece(number);
    }

    void read_file_piece(std::int64_t number) {
        const auto it = file_reads.find(number);
        // The read has ended, or take_page cleared it.
        if (it == file_reads.end()) return;
        FileRead& read = it->second;
        std::string buffer(FILE_PIECE, '\0');
        read.in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // A short last read also sets failbit, so the code goes by the count, bad() and eof() and
        // does not test the stream as a whole.
        const auto got = static_cast<std::size_t>(read.in.gcount());
        read.bytes += got;
        std::optional<ResourceResult> result;
        // Tested before feeding, so the piece that crosses the limit is not sent; pieces before it
        // have already gone to the page.
        if (read.bytes > NETWORK_RESOURCE_LIMIT) {
            result = too_large();
        } else if (read.in.bad()) {
            result = network_failure("cannot read the file");
        } else {
            read.pieces->feed(std::string_view(buffer).substr(0, got));
            // eof shows only when a read asks for more than is left. A file of exactly one
            // FILE_PIECE therefore takes two reads, the second of them with 0 bytes.
            if (read.in.eof()) {
                // Called before the answer, so that whatever end() still writes reaches the page
                // ahead of it.
                read.pieces->end();
                result = ResourceResult{};
            }
        }
        if (result) {
            // Copied out first, because the erase destroys the object that `read` refers to.
            const std::int64_t message_id = read.message_id;
            file_reads.erase(it);
            return ack(message_id, result->to_json());
        }
        // Hands the turn to the page: its binding replies with "filePieceTaken" and this number,
        // which leads back into this method.
        to_page("DevToolsHost.embedderPieceTaken(" + std::to_string(number) + ");");
    }

    // Defined below PageFetch, since it creates one and needs the complete class.
    void fetch(std::int64_t id, const std::string& url, const HeaderList& headers, double stream_id);

    // --- Everything else ------------------------------------------------------------
    void append_page_error(const EmbedderMessage& message) {
        const std::string* kind = string_param(message, 0);
        const std::string* text = string_param(message, 1);
        if (!settings.page_error_log || kind == nullptr || text == nullptr) return;
        std::string line = *kind + ": " + *text;
        // Keeps each report on one line of the log, even when the text is a stack trace.
        replace_all(line, "\n", "\\n");
        std::ofstream(*settings.page_error_log, std::ios::app | std::ios::binary) << line << '\n';
    }

    void handle(const EmbedderMessage& message);
};

// Streams an HTTP body to the page and answers once it has ended.
class PageFetch final : public HttpFetchObserver {
public:
    // `pieces_` holds a callback with this object's address, so the object must stay where it was
    // built and not be copied or moved.
    PageFetch(std::weak_ptr<DevToolsHost::State> state, std::uint64_t generation, std::int64_t id, double stream_id)
        : state_(std::move(state)), generation_(generation), id_(id), stream_id_(stream_id),
          pieces_([this](std::string_view piece, bool base64) {
              if (auto state = asking_page()) state->write_piece(stream_id_, piece, base64);
          }) {}

    // Status and headers are only stored here; they go to the page with the answer, after the
    // body.
    void started(HttpFetchStart start) override {
        result_.status_code = start.status;
        result_.headers = std::move(start.headers);
    }
    bool received(std::string_view bytes) override {
        // The page that asked has gone: stop reading.
        if (!asking_page()) return false;
        // Counts over all calls, so many small parts reach the limit just as one large one does.
        received_ += bytes.size();
        if (received_ > NETWORK_RESOURCE_LIMIT) {
            too_large_ = true;
            return false;
        }
        pieces_.feed(bytes);
        return true;
    }
    void finished(std::optional<std::string> failure) override {
        auto state = asking_page();
        if (!state) return;
        // Checked before `failure`, because stopping the fetch from received() may itself be
        // reported as one, and the page should learn the real reason.
        if (too_large_) {
            state->ack(id_, too_large().to_json());
        } else if (failure) {
            state->ack(id_, network_failure(*failure).to_json());
        } else {
            pieces_.end();
            state->ack(id_, result_.to_json());
        }
    }

private:
    // The host while the page that asked is still shown; null otherwise.
    std::shared_ptr<DevToolsHost::State> asking_page() const {
        auto state = state_.lock();
        return state && state->generation == generation_ ? state : nullptr;
    }

    // Weak, so that a slow fetch does not keep a closed host alive.
    std::weak_ptr<DevToolsHost::State> state_;
    std::uint64_t generation_;
    std::int64_t id_;
    double stream_id_;
    StreamPieces pieces_;
    ResourceResult result_;
    std::size_t received_ = 0;
    bool too_large_ = false;
};

void DevToolsHost::State::fetch(std::int64_t id, const std::string& url, const HeaderList& headers, double stream_id) {
    // The state keeps no pointer to the fetch; the shared pointer given to the services is what
    // keeps the observer alive.
    services.fetch_http(url, headers, std::make_shared<PageFetch>(weak_from_this(), generation, id, stream_id));
}

// Branches that give a result of their own return; the others fall through to the null answer at
// the end, which ack drops for an id of 0.
void DevToolsHost::State::handle(const EmbedderMessage& message) {
    const std::string& method = message.method;
    const json::Value none;

    // Answered later, by themselves.
    if (method == "loadNetworkResource") return load_network_resource(message);
    // The page waits for no answer.
    if (route_to_backend(message, settings.backend)) return;

    if (method == "save") {
        save(message);
    } else if (method == "append") {
        append(message);
    } else if (method == "close") {
        close(message);
    } else if (method == "getPreferences") {
        json::Object object;
        // Defaults go in first and stored values overwrite them: a default "light" with a stored
        // "dark" under the same name gives "dark".
        for (const auto& [name, value] : settings.preference_defaults) object.emplace(name, json::Value(value));
        for (const auto& [name, value] : preferences.all()) object.insert_or_assign(name, json::Value(value));
        return ack(message.id, json::Value(std::move(object)));
    } else if (method == "getPreference") {
        const std::string* name = string_param(message, 0);
        const auto& all = preferences.all();
        const auto it = name != nullptr ? all.find(*name) : all.end();
        // A stored value wins over the default, so removing a preference brings its default back.
        // A name found in neither gives null.
        if (it == all.end() && name != nullptr && settings.preference_defaults.contains(*name)) {
            return ack(message.id, json::Value(settings.preference_defaults.at(*name)));
        }
        return ack(message.id, it != all.end() ? json::Value(it->second) : none);
    } else if (method == "setPreference") {
        const std::string* name = string_param(message, 0);
        const std::string* value = string_param(message, 1);
        if (name != nullptr && value != nullptr) preferences.set(*name, *value);
    } else if (method == "removePreference") {
        if (const std::string* name = string_param(message, 0)) preferences.remove(*name);
    } else if (method == "clearPreferences") {
        preferences.clear();
    } else if (method == "copyText") {
        if (const std::string* text = string_param(message, 0)) services.copy_text(*text);
    } else if (method == "zoomIn") {
        apply_zoom(zoom_in(zoom));
    } else if (method == "zoomOut") {
        apply_zoom(zoom_out(zoom));
    } else if (method == "resetZoom") {
        apply_zoom(DEFAULT_ZOOM);
    } else if (method == "bringToFront") {
        services.bring_to_front();
    } else if (method == "openInNewTab") {
        const std::string* url = string_param(message, 0);
        // Other schemes are ignored without a word, since what a desktop opens for them may be any
        // program.
        if (url != nullptr && is_web_address(*url)) services.open_in_browser(*url);
    } else if (method == "showItemInFolder") {
        // Only an item that exists: the desktop's fallbacks open a folder or a
        // file manager on whatever they are given.
        const std::string* path = string_param(message, 0);
        const auto item = path != nullptr && !path->empty() ? path_from_text(*path) : std::nullopt;
        std::error_code error;
        if (item && std::filesystem::exists(*item, error)) services.show_item_in_folder(*item);
    } else if (method == "loadCompleted") {
        // The frontend's own menus: the same on every platform, with its keyboard handling.
        to_page("DevToolsAPI.setUseSoftMenu(true);DevToolsHost.embedderSetZoomFactor(" + number_text(zoom) + ");");
    } else if (method == "requestFileSystems") {
        call("fileSystemsLoaded", "[]");
    } else if (method == "addFileSystem") {
        call("fileSystemAdded", json::quoted("Workspace folders are not supported in this window") + ",null");
    } else if (method == "indexPath") {
        // Nothing is indexed; reporting completion at once, under the request's own number, lets
        // the page go on. The search below likewise answers with no results.
        if (auto request = number_param(message, 0); request && string_param(message, 1) != nullptr) {
            call("indexingDone", number_text(*request) + "," + json::quoted(*string_param(message, 1)));
        }
    } else if (method == "searchInPath") {
        if (auto request = number_param(message, 0); request && string_param(message, 1) != nullptr) {
            call("searchCompleted", number_text(*request) + "," + json::quoted(*string_param(message, 1)) + ",[]");
        }
    } else if (method == "filePieceTaken") {
        const auto number = number_param(message, 0);
        // The range is checked while the number is still a double: converting one that does not
        // fit into an int64 is undefined, and NaN fails both comparisons. After three reads, 3
        // passes and 4 does not.
        if (number && *number >= 1 && *number <= static_cast<double>(last_file_read)) {
            read_file_piece(static_cast<std::int64_t>(*number));
        }
    } else if (method == "reportPageError") {
        append_page_error(message);
    } else if (method == "showSurvey") {
        return ack(message.id, object_of({{"surveyShown", json::Value(false)}}));
    } else if (method == "canShowSurvey") {
        return ack(message.id, object_of({{"canShowSurvey", json::Value(false)}}));
    } else if (method == "getSyncInformation") {
        return ack(message.id, object_of({{"isSyncActive", json::Value(false)}}));
    } else if (method == "doAidaConversation") {
        return ack(message.id, object_of({{"error", json::Value(std::string("not available in this window"))}}));
    }
    // Everything else (docking, bounds, metrics, protocol messages in hosted
    // windows, …) needs nothing done; a caller that waits gets null.
    ack(message.id, none);
}

DevToolsHost::DevToolsHost(HostServices& services, DevToolsHostSettings settings)
    : state_(std::make_shared<State>(services, std::move(settings))) {}

// Pending dialogs and fetches hold weak pointers, so once the state is gone their answers do
// nothing.
DevToolsHost::~DevToolsHost() = default;

std::string DevToolsHost::document_start_script(std::string_view post_function, std::string_view adapter_source) const {
    // The placeholders are filled before the other sources are appended, so the adapter's text is
    // not touched. `post_function` goes in as code, whereas token and platform become quoted
    // strings. The zoom is the one in force at this call.
    std::string binding(DEVTOOLS_HOST_BINDING_SCRIPT);
    replace_all(binding, "__VORPEL_TOKEN__", json::quoted(state_->token));
    replace_all(binding, "__VORPEL_POST__", post_function);
    replace_all(binding, "__VORPEL_ZOOM__", number_text(state_->zoom));
    replace_all(binding, "__VORPEL_PLATFORM__", json::quoted(state_->settings.platform));
    replace_all(binding, "__VORPEL_REPORT_ERRORS__", state_->settings.page_error_log ? "true" : "false");

    // One function encloses everything, so the `return` of the check below skips all that follows,
    // and local names stay out of the page's globals.
    std::string script = "(() => {\n";
    // Frames, and pages at any other origin, get nothing.
    script += "if (window.top !== window || location.protocol + '//' + location.host !== " +
              json::quoted(state_->settings.page_origin) + ") return;\n";
    // The order counts: the binding stands before the adapter, and AFTER_ADAPTER_SCRIPT runs once
    // the adapter has.
    script += binding;
    script += "\n";
    script += ENGINE_FIXES_SCRIPT;
    script += "\n";
    script += adapter_source;
    script += "\n";
    script += AFTER_ADAPTER_SCRIPT;
    script += "\n})();\n";
    return script;
}

void DevToolsHost::handle_posted_text(std::string_view text) {
    // "<token> <page> <message>"
    const std::string_view token = state_->token;
    // The length test comes first and guarantees that there is a character at token.size() to
    // compare with the space.
    if (text.size() <= token.size() || text.substr(0, token.size()) != token || text[token.size()] != ' ') return;
    text.remove_prefix(token.size() + 1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view page = text.substr(0, space);
    // Page ids are 1 to 64 lowercase hex digits, which also bounds what each entry in gone_pages
    // can hold.
    if (page.empty() || page.size() > 64 || page.find_first_not_of("0123456789abcdef") != std::string_view::npos) return;
    auto message = parse_embedder_message(text.substr(space + 1));
    // Parsing precedes take_page, so a malformed message cannot retire the page that is shown.
    if (!message || !state_->take_page(page)) return;
    if (platform::moments_logged()) platform::log_moment("embedder " + message->method);
    state_->handle(*message);
}

double DevToolsHost::zoom_factor() const { return state_->zoom; }

}  // namespace vorpel::embedder
