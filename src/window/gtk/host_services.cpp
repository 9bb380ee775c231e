// The embedder's services over GTK: the file chooser, the clipboard, the
// window, the file manager over D-Bus, and HTTP through the libsoup that
// WebKitGTK already brings. Everything runs on GLib's main context.

#include "window/host_services.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <array>
#include <utility>

#include "window/external_browser.hpp"
#include "window/gtk/native_shell.hpp"

namespace vorpel::window {
namespace {

using ChosenPath = std::function<void(std::optional<std::filesystem::path>)>;

// What the response handler needs, allocated for one dialog and deleted by the handler.
// last_folder points into the GtkHostServices that opened the dialog, so that object must still
// exist when a file is accepted.
struct SaveDialog {
    ChosenPath chosen;
    std::filesystem::path* last_folder;
};

// Turns the dialog's response into one call of chosen. A response other than accept leaves the
// path empty, so the caller also hears of a cancelled dialog.
void on_save_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* save = static_cast<SaveDialog*>(data);
    std::optional<std::filesystem::path> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        // Null when the choice has no local path; that is then answered like a cancelled dialog.
        if (gchar* file_name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = std::filesystem::path(file_name);
            g_free(file_name);
            *save->last_folder = path->parent_path();
        }
    }
    // The dialog goes before the answer: the answer may open the next one.
    g_object_unref(dialog);
    // Moved out because save, which holds the callback, is deleted before the callback runs.
    ChosenPath chosen = std::move(save->chosen);
    delete save;
    chosen(std::move(path));
}

// One HTTP fetch: its message, the stream of its body, and who hears of it.
struct SoupFetch {
    // Shared ownership keeps the observer alive until the fetch has made its last call to it.
    std::shared_ptr<embedder::HttpFetchObserver> observer;
    SoupMessage* message = nullptr;
    GInputStream* body = nullptr;
    // Filled anew by each read, so the view given to received() holds its bytes only during that
    // call.
    std::array<char, 64 * 1024> buffer{};

    ~SoupFetch() {
        if (body != nullptr) g_object_unref(body);
        if (message != nullptr) g_object_unref(message);
    }
    // Reports the end, with no failure text on success, and deletes the fetch. A caller must
    // return straight after it and not touch the fetch again.
    void finish(std::optional<std::string> failure) {
        observer->finished(std::move(failure));
        delete this;
    }
};

// Takes over the error: the message is copied before the error that holds it is freed.
std::string take_error(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown failure";
    if (error != nullptr) g_error_free(error);
    return text;
}

void read_next(SoupFetch* fetch);

// One turn of the read loop. A negative count is a failure, zero is the end of the body, and other
// counts go to the observer, which returns false to stop. Each path either finishes the fetch or
// starts one more read.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* fetch = static_cast<SoupFetch*>(data);
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (got < 0) return fetch->finish(take_error(error));
    if (got == 0) return fetch->finish(std::nullopt);
    if (!fetch->observer->received(std::string_view(fetch->buffer.data(), static_cast<std::size_t>(got)))) {
        return fetch->finish("the fetch was stopped");
    }
    read_next(fetch);
}

// Starts a single read and returns to the main loop. The next one starts only after on_body_read
// has handed on the bytes, so two reads never share the buffer.
void read_next(SoupFetch* fetch) {
    g_input_stream_read_async(fetch->body, fetch->buffer.data(), fetch->buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                              on_body_read, fetch);
}

void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* fetch = static_cast<SoupFetch*>(data);
    GError* error = nullptr;
    fetch->body = soup_session_send_finish(reinterpret_cast<SoupSession*>(source), result, &error);
    // No stream means the request itself failed, and the observer gets finished() without
    // started(). An HTTP error status such as 404 is no failure here: it arrives through started()
    // like any other.
    if (fetch->body == nullptr) return fetch->finish(take_error(error));

    embedder::HttpFetchStart start;
    start.status = static_cast<int>(soup_message_get_status(fetch->message));
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(fetch->message));
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) start.headers.emplace_back(name, value);
    // Comes before the first read, so the observer has the status and headers before any of the
    // body.
    fetch->observer->started(std::move(start));
    read_next(fetch);
}

// Owns folder_uri, which show_item_in_folder passed as the data, and frees it whether or not the
// call succeeded.
void on_show_items_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* folder_uri = static_cast<gchar*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
    } else {
        // No file manager answers on D-Bus: open the folder itself.
        g_error_free(error);
        g_app_info_launch_default_for_uri(folder_uri, nullptr, nullptr);
    }
    g_free(folder_uri);
}

// The flag raised by bring_to_front has done its job once the window has the focus.
void on_window_active_changed(GObject* window, GParamSpec*, gpointer) {
    // The signal also comes when the window loses the focus, hence the check.
    if (gtk_window_is_active(GTK_WINDOW(window))) gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
}

// Serves the embedder's calls for one window. The window and the webview are borrowed, so they
// must outlive their use here; the HTTP session is owned.
class GtkHostServices final : public WindowHostServices {
public:
    explicit GtkHostServices(GtkWindow* window) : window_(window) {
        // The handler gets no pointer to this object, so it can still run after the services are
        // gone.
        g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_window_active_changed), nullptr);
    }
    ~GtkHostServices() override {
        if (session_ != nullptr) g_object_unref(session_);
    }

    void attach(Webview& webview) override { webview_ = &webview; }

    void run_script(const std::string& script) override {
        // Before attach() there is no webview, and the script is dropped, not kept for later.
        if (webview_ != nullptr) webview_->run_script(script);
    }

    void set_zoom_factor(double factor) override {
        if (webview_ != nullptr) webview_->set_zoom_factor(factor);
    }

    // Returns while the dialog is still open; the answer reaches chosen later, through
    // on_save_dialog_response.
    void choose_save_path(const std::string& suggested_name, ChosenPath chosen) override {
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new("Save File", window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // The first dialog starts in the downloads folder, or in the home folder if none is set.
        // Later ones start where the last file was accepted.
        if (last_folder_.empty()) {
            const gchar* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
            last_folder_ = downloads != nullptr ? downloads : g_get_home_dir();
        }
        gtk_file_chooser_set_current_folder(chooser, last_folder_.c_str());
        gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        auto* save = new SaveDialog{std::move(chosen), &last_folder_};
        g_signal_connect(dialog, "response", G_CALLBACK(on_save_dialog_response), save);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    void copy_text(const std::string& text) override {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), static_cast<gint>(text.size()));
    }

    void bring_to_front() override {
        gtk_window_present(window_);
        // A desktop that refuses to hand over the focus still shows that the window
        // wants it; the flag goes when the window gets the focus (it may already be on its way).
        if (!gtk_window_is_active(window_)) gtk_window_set_urgency_hint(window_, TRUE);
    }

    void open_in_browser(const std::string& address) override { open_in_default_browser(address); }

    void show_item_in_folder(const std::filesystem::path& path) override {
        GFile* file = g_file_new_for_path(path.c_str());
        GFile* folder = g_file_get_parent(file);
        if (folder == nullptr) return g_object_unref(file);  // the root has no folder to show it in
        gchar* file_uri = g_file_get_uri(file);
        gchar* folder_uri = g_file_get_uri(folder);
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus != nullptr) {
            const gchar* uris[] = {file_uri, nullptr};
            // The ^as format copies the strings into the variant, so file_uri can be freed below
            // while the call is pending. folder_uri now belongs to on_show_items_done; the other
            // branch has no callback and frees it itself.
            g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                                   nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_show_items_done, folder_uri);
            g_object_unref(bus);
        } else {
            // Without a file manager service: the folder, never the item itself.
            g_app_info_launch_default_for_uri(folder_uri, nullptr, nullptr);
            g_free(folder_uri);
        }
        g_free(file_uri);
        g_object_unref(folder);
        g_object_unref(file);
    }

    void fetch_http(const std::string& address, const embedder::HeaderList& headers,
                    std::shared_ptr<embedder::HttpFetchObserver> observer) override {
        auto* fetch = new SoupFetch{std::move(observer)};
        fetch->message = soup_message_new("GET", address.c_str());
        // An address that does not parse gives no message, and the observer then hears finished()
        // before fetch_http returns.
        if (fetch->message == nullptr) return fetch->finish("\"" + address + "\" is not a valid address");
        SoupMessageHeaders* request_headers = soup_message_get_request_headers(fetch->message);
        for (const auto& [name, value] : headers) soup_message_headers_append(request_headers, name.c_str(), value.c_str());
        // Made at the first fetch and kept, so later fetches can reuse its connections.
        if (session_ == nullptr) session_ = soup_session_new();
        // From here on the callbacks own the fetch, which lives until one of them calls finish().
        soup_session_send_async(session_, fetch->message, G_PRIORITY_DEFAULT, nullptr, on_sent, fetch);
    }

private:
    GtkWindow* window_;
    Webview* webview_ = nullptr;
    SoupSession* session_ = nullptr;
    std::filesystem::path last_folder_;
};

}  // namespace

// The window must be a GtkShellWindow, since the static_cast does not check it.
std::unique_ptr<WindowHostServices> make_host_services(Window& window) {
    return std::make_unique<GtkHostServices>(static_cast<GtkShellWindow&>(window).gtk_window());
}

}  // namespace vorpel::window
