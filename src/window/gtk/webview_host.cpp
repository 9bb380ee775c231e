// The webview host over WebKitGTK 4.1. Requests under a custom scheme reach
// their handler on the main thread, from GLib's main context.

#include "window/webview_host.hpp"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "assets/frontend_origin.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "platform/moment_log.hpp"
#include "window/gtk/native_shell.hpp"
#include "window/gtk/process_environment.hpp"
#include "window/gtk/toolkit_loader.hpp"
#include "window/gtk/webview_watch.hpp"
#include "window/link_policy.hpp"
#include "window/preferred_language.hpp"

namespace vorpel::window {
namespace {

constexpr std::string_view WEBVIEW_ID = "inspector";

// WebKitGTK serves a custom scheme only as "name://…"; an address written the
// way the frontend address is composed ("http://devtools.…") is turned into that.
std::string address_as_loaded(const std::string& address, const std::vector<CustomScheme>& schemes) {
    for (const CustomScheme& scheme : schemes) {
        if (auto loadable = assets::to_scheme_spelling(address, scheme.name)) return *loadable;
    }
    return address;
}

// Without a GPU (no DRM render node), WebKit's compositing runs on Mesa's
// software GL: every frame is painted, uploaded and composited by the CPU, and
// an idle Console that gains a line now and then cost about twice as much as
// painted directly. A choice made in WebKit's own environment variables stands.
bool composites_without_gpu() {
    for (const char* choice : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_FORCE_COMPOSITING_MODE"}) {
        if (auto value = platform::environment_variable(choice); value && !value->empty()) return false;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD")) return false;
    }
    return true;
}

// Whether the main frame shows the page the program loaded, `loaded`, now.
bool shows_loaded_page(WebKitWebView* view, const std::string& loaded) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && is_loaded_page(uri, loaded);
}

// The runtime's request stays pending until this is answered; answered once.
class PendingRequest {
public:
    explicit PendingRequest(WebKitURISchemeRequest* request) : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {
        if (!platform::moments_logged()) return;
        // For the benchmarks: the address asked for (without its query), its bytes and the time until answered.
        const gchar* uri = webkit_uri_scheme_request_get_uri(request);
        const std::string_view address = uri != nullptr ? uri : "";
        logged_address_ = address.substr(0, address.find('?'));
        platform::log_moment("scheme request " + logged_address_);
        arrived_ = platform::monotonic_now();
    }
    ~PendingRequest() {
        if (request_ == nullptr) return;
        // A handler that let the responder go unanswered: fail the request rather than leave it hanging.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request was not answered");
        webkit_uri_scheme_request_finish_error(request_, error);
        g_error_free(error);
        g_object_unref(request_);
    }
    PendingRequest(PendingRequest&& other) noexcept
        : request_(std::exchange(other.request_, nullptr)),
          logged_address_(std::move(other.logged_address_)),
          arrived_(other.arrived_) {}
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    PendingRequest& operator=(PendingRequest&&) = delete;

    void answer(const assets::SchemeResponse& response) {
        if (request_ == nullptr) return;
        // The body is a view of static bytes: the stream refers to them, nothing is copied.
        GInputStream* stream =
            g_memory_input_stream_new_from_data(response.body.data(), static_cast<gssize>(response.body.size()), nullptr);
        WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
        webkit_uri_scheme_response_set_status(answer, response.status, nullptr);

        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response.headers) {
            const std::string name_text(name), value_text(value);
            soup_message_headers_append(headers, name_text.c_str(), value_text.c_str());
            // WebKit takes the MIME type of the resource from here, not from the header list.
            if (g_ascii_strcasecmp(name_text.c_str(), "content-type") == 0) {
                webkit_uri_scheme_response_set_content_type(answer, value_text.c_str());
            }
        }
        webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers

        webkit_uri_scheme_request_finish_with_response(request_, answer);
        g_object_unref(answer);
        g_object_unref(stream);
        g_object_unref(std::exchange(request_, nullptr));
        if (!logged_address_.empty()) {
            const auto spent = std::chrono::duration_cast<std::chrono::microseconds>(platform::monotonic_now() - arrived_);
            platform::log_moment("scheme answered " + logged_address_ + " " + std::to_string(response.body.size()) + " " +
                                 std::to_string(spent.count()));
        }
    }

private:
    WebKitURISchemeRequest* request_;
    std::string logged_address_;
    platform::MonotonicClock::time_point arrived_;
};

// The request body, read whole; empty when the request has none, or when
// WebKitGTK is older than 2.40, which does not hand bodies to scheme handlers.
std::vector<std::byte> read_body(WebKitURISchemeRequest* request) {
    using GetHttpBody = GInputStream* (*)(WebKitURISchemeRequest*);
    static const auto get_http_body =
        reinterpret_cast<GetHttpBody>(find_optional_webkit_function("webkit_uri_scheme_request_get_http_body"));
    std::vector<std::byte> body;
    GInputStream* stream = get_http_body != nullptr ? get_http_body(request) : nullptr;
    if (stream == nullptr) return body;
    std::byte chunk[16384];
    gssize got;
    while ((got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
        body.insert(body.end(), chunk, chunk + got);
    }
    g_object_unref(stream);
    return body;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto handler = static_cast<const CustomScheme*>(data)->handler;
    PendingRequest pending(request);

    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    if (uri == nullptr) {
        // Nothing to hand to the handler: the host answers by itself.
        pending.answer({400, {}, {}});
        return;
    }

    assets::SchemeRequest scheme_request;
    scheme_request.method = method != nullptr ? method : "GET";
    scheme_request.uri = uri;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iter, &name, &value)) scheme_request.headers.emplace_back(name, value);
    }
    scheme_request.body = read_body(request);

    handler(WEBVIEW_ID, std::move(scheme_request),
            [pending = std::move(pending)](assets::SchemeResponse response) mutable { pending.answer(response); });
}

// The WebKitWebView itself belongs to its window and goes with it.
class GtkWebview final : public Webview {
public:
    GtkWebview(WebKitWebView* view, std::vector<CustomScheme> schemes, std::shared_ptr<std::string> address, bool bound)
        : view_(view), schemes_(std::move(schemes)), address_(std::move(address)), bound_(bound) {}
    void load(const std::string& address) override {
        // A crashed web process is reloaded with the address shown now.
        *address_ = address_as_loaded(address, schemes_);
        webkit_web_view_load_uri(view_, address_->c_str());
    }
    void run_script(const std::string& script) override {
        if (!bound_ || !shows_loaded_page(view_, *address_)) return;
        webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    void set_zoom_factor(double factor) override { webkit_web_view_set_zoom_level(view_, factor); }

private:
    WebKitWebView* view_;
    std::vector<CustomScheme> schemes_;
    std::shared_ptr<std::string> address_;  // the page the program loaded last
    bool bound_;
};

struct BindingChannel {
    WebKitWebView* view;
    std::shared_ptr<const std::string> loaded;  // the page the program loaded last
    std::function<void(std::string_view)> on_posted_text;
};

// Every frame of the view may post; only what arrives while the main frame
// shows the page the program loaded is passed on (the binding adds the run's
// token, which a frame from elsewhere cannot read). Another page at the
// frontend's origin, one the program did not load, is not heard.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const auto& channel = *static_cast<const BindingChannel*>(data);
    if (!shows_loaded_page(channel.view, *channel.loaded)) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    if (text == nullptr) return;
    const std::string posted(text);
    g_free(text);
    channel.on_posted_text(posted);
}

constexpr const char* MESSAGE_HANDLER = "devtoolsHost";

// The binding's script for the main frame of pages at its origin, and its
// message channel (owned by the signal; its view is filled in once it exists).
WebKitUserContentManager* binding_content(const PageBinding& binding, std::shared_ptr<const std::string> loaded,
                                          BindingChannel*& channel_out) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string pattern = binding.origin + "/*";
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(binding.document_start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    auto* channel = new BindingChannel{nullptr, std::move(loaded), binding.on_posted_text};
    g_signal_connect_data(manager, (std::string("script-message-received::") + MESSAGE_HANDLER).c_str(),
                          G_CALLBACK(on_script_message), channel,
                          [](gpointer data, GClosure*) { delete static_cast<BindingChannel*>(data); }, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler(manager, MESSAGE_HANDLER);
    channel_out = channel;
    return manager;
}

// For the benchmarks: the stages of each load of the main frame.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    constexpr const char* NAMES[] = {"started", "redirected", "committed", "finished"};
    if (event >= 0 && event < 4) platform::log_moment(std::string("load ") + NAMES[event]);
}

void log_load_moments(WebKitWebView* view) { g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr); }

}  // namespace

const std::string_view PAGE_POST_FUNCTION = "window.webkit.messageHandlers.devtoolsHost.postMessage";

const std::string_view FRONTEND_PLATFORM = "linux";

std::string_view frontend_page_origin() { return assets::FRONTEND_SCHEME_ORIGIN; }

platform::PlatformResult<std::unique_ptr<Webview>> build_webview(const WebviewDescription& description, Window& window) {
    if (auto loaded = load_webkit(); !loaded) return std::unexpected(std::move(loaded.error()));
    platform::log_moment("webkit loaded");
    const std::string address = address_as_loaded(description.initial_address, description.schemes);
    GError* error = nullptr;
    // Refuse up front what WebKit could not load, rather than show an empty window.
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_PARSE_RELAXED, &error)) {
        std::string reason = "the initial address \"" + address + "\" is not a valid URI: " + error->message;
        g_error_free(error);
        return std::unexpected(std::move(reason));
    }

    // Told through WebKit's own variables as well as the view's settings: the web
    // context then does not bring up Mesa's EGL (and its rendering threads) in
    // this process to learn what it could composite with, nor the DMA-BUF
    // renderer that only compositing paints through (with it, the web process
    // more often waited half a second before asking for the page). The
    // variables stay in this process (the command of launch mode has been
    // started by now) and go to WebKit's processes.
    const bool without_compositing = composites_without_gpu();
    if (without_compositing) {
        set_toolkit_variable("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
        if (!platform::environment_variable("WEBKIT_FORCE_DMABUF_RENDERER") &&
            !platform::environment_variable("WEBKIT_DISABLE_DMABUF_RENDERER")) {
            set_toolkit_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
        }
    }

    // Under the C locale WebKit would hand the page an invalid language tag.
    const std::string language = language_tag_from_locale(user_locale_name());
    WebKitWebContext* context = webkit_web_context_get_default();
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, languages);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const CustomScheme& scheme : description.schemes) {
        // Secure and CORS-enabled, or the frontend's ES modules do not load.
        webkit_web_context_register_uri_scheme(context, scheme.name.c_str(), on_scheme_request,
                                               new CustomScheme(scheme),
                                               [](gpointer data) { delete static_cast<CustomScheme*>(data); });
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.name.c_str());
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE,  // the webview's own inspector stays closed
        "enable-javascript", TRUE, nullptr);
    if (without_compositing) {
        g_object_set(settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    }
    auto loaded_address = std::make_shared<std::string>(address);
    BindingChannel* channel = nullptr;
    WebKitUserContentManager* content = description.binding ? binding_content(*description.binding, loaded_address, channel)
                                                            : webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                              "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (channel != nullptr) channel->view = WEBKIT_WEB_VIEW(view);
    if (view == nullptr) return std::unexpected("the WebKitWebView could not be created");

    // The window's only child fills its client area and follows its size.
    GtkWindow* gtk_window = static_cast<GtkShellWindow&>(window).gtk_window();
    gtk_container_add(GTK_CONTAINER(gtk_window), view);
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);

    watch_webview(WEBKIT_WEB_VIEW(view), loaded_address);
    if (platform::moments_logged()) log_load_moments(WEBKIT_WEB_VIEW(view));
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    platform::log_moment("load asked");
    return std::make_unique<GtkWebview>(WEBKIT_WEB_VIEW(view), description.schemes, std::move(loaded_address),
                                        description.binding.has_value());
}

}  // namespace vorpel::window
