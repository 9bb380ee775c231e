/*
 * Describes the binary shape of the WebView2 objects, so that calls through these pointers reach
 * the right vtable slots without the SDK's own header. Control runs through callbacks: an entry
 * point of the loader or the runtime hands an environment to a completed handler, the environment
 * makes a controller the same way, and the controller gives out the webview. On the webview the
 * program registers event handlers, whose args objects carry each request, navigation or message
 * in and the program's answer back. The order of declarations is the contract here: moving, adding
 * or dropping one method shifts each slot after it, and the compiler does not notice.
 */
#pragma once
// The few WebView2 COM interfaces this program uses, declared from Microsoft's
// public WebView2 reference. Every interface lists its methods in the order of
// its vtable; methods we never call are placeholders (VORPEL_COM_UNUSED) that
// hold their slot, so the slots after them line up. The IIDs are those of the
// reference; only the ones we ask for or answer to are given.

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

namespace vorpel::window {

// Holds one vtable slot. The body only matters to test doubles, which then
// need not implement what the program never calls.
#define VORPEL_COM_UNUSED(name) \
    virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }

// An add_ method fills this in and the matching remove_ method takes it back. Only
// remove_WebMessageReceived is declared for real below; the other remove_ methods are
// placeholders, so those handlers stay registered as long as the webview does.
struct EventRegistrationToken {
    __int64 value;
};

// Passed straight to the runtime, so the number is what counts and not the name.
enum WebResourceContext { WEB_RESOURCE_CONTEXT_ALL = 0 };
// Bits that can be combined: document, shared worker and service worker together make 0x7. ALL
// sets all 32 bits, which an int cannot hold, hence the unsigned underlying type.
enum WebResourceRequestSourceKinds : unsigned {
    WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
    WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
    WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
    WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFF,
};
enum MoveFocusReason { MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
// The runtime knows more kinds of failure than the two named here, so code that looks at the value
// must cope with other numbers.
enum ProcessFailedKind {
    PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
};

// The handlers below take pointers to types that are defined further down, and a pointer needs no
// more than the name.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
// Stays incomplete throughout this header, so the program can pass a pointer to one, null
// included, but cannot call anything on it.
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

// The program implements the handler interfaces and the runtime calls them. Invoke takes slot 3,
// right after the three methods of IUnknown. The result has to be checked before the environment
// is used, since a failed start brings no object to work with.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

// Second step of the start: the controller arrives here some time after
// CreateCoreWebView2Controller has returned. A program that wants to keep it takes its own
// reference during Invoke, as the argument is borrowed.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// The args answer the request. If the answer is not ready when Invoke returns, a deferral taken
// from them during the call keeps the request open.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Runs before the navigation goes ahead, which is what lets put_Cancel on the args still stop it.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// The decision is given through put_Handled on the args before Invoke returns.
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// The id names the script for a later removal; the method that would take it is a placeholder in
// ICoreWebView2.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

// The value arrives as JSON text, not as the bare value: a script that ends in the string abc
// gives "abc" with its quotes, and one that ends in undefined gives null.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR result_as_json) = 0;
};

// The sender's own address may differ from that of the document that posted the message; the
// latter comes from get_Source on the args.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The factory for the rest: controllers come from it, and so do the responses that answer
// intercepted requests.
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent_window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // The body is pulled from the IStream by the runtime, so it need not sit in one buffer of the
    // caller's; a stream from make_static_stream fits here. The headers are one string with a line
    // for each header. The new response comes back with a reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // No interface here extends this one, so no slot that is called depends on these three. They
    // complete the table for an object that implements it.
    VORPEL_COM_UNUSED(get_BrowserVersionString)
    VORPEL_COM_UNUSED(add_NewBrowserVersionAvailable)
    VORPEL_COM_UNUSED(remove_NewBrowserVersionAvailable)
};

// Ties the webview to its parent window: size, visibility, zoom and focus are set here, while the
// page itself is handled through ICoreWebView2.
struct ICoreWebView2Controller : IUnknown {
    // A placeholder declares no parameters, so calling it as it stands would pass the wrong
    // arguments. To use such a method, replace the placeholder by the full signature in the same
    // place.
    VORPEL_COM_UNUSED(get_IsVisible)
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL is_visible) = 0;
    // Bounds are in the client coordinates of the parent window. The webview does not follow the
    // window by itself, so put_Bounds is needed again after a resize.
    VORPEL_COM_UNUSED(get_Bounds)
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // A factor of 1.0 is 100 percent, so 1.25 shows the page at 125 percent.
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;
    VORPEL_COM_UNUSED(add_ZoomFactorChanged)
    VORPEL_COM_UNUSED(remove_ZoomFactorChanged)
    VORPEL_COM_UNUSED(SetBoundsAndZoomFactor)
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
    // MoveFocus sits in slot 12, counting from 0 with IUnknown in 0 to 2. These ten placeholders
    // fill 13 to 22, which puts NotifyParentWindowPositionChanged in 23, where the runtime has it.
    VORPEL_COM_UNUSED(add_MoveFocusRequested)
    VORPEL_COM_UNUSED(remove_MoveFocusRequested)
    VORPEL_COM_UNUSED(add_GotFocus)
    VORPEL_COM_UNUSED(remove_GotFocus)
    VORPEL_COM_UNUSED(add_LostFocus)
    VORPEL_COM_UNUSED(remove_LostFocus)
    VORPEL_COM_UNUSED(add_AcceleratorKeyPressed)
    VORPEL_COM_UNUSED(remove_AcceleratorKeyPressed)
    VORPEL_COM_UNUSED(get_ParentWindow)
    VORPEL_COM_UNUSED(put_ParentWindow)
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the webview down at once, even while references to it are still held; calls made on it
    // afterwards fail.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Hands out the webview with a reference of its own, which the caller releases apart from the
    // controller's.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// The webview proper. Its own methods fill slots 3 to 60, and the numbered interfaces below carry
// on from 61, so a slot lost here would shift theirs as well.
struct ICoreWebView2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    // The string is allocated by the runtime and belongs to the caller, who frees it with
    // CoTaskMemFree. The same goes for the other LPWSTR* results in this header.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Returns once the navigation is accepted, not when the page has loaded; handlers and startup
    // scripts therefore need to be in place before the call.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    VORPEL_COM_UNUSED(NavigateToString)
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    // Seventeen placeholders, slots 8 to 24, bring add_ProcessFailed to 25.
    VORPEL_COM_UNUSED(remove_NavigationStarting)
    VORPEL_COM_UNUSED(add_ContentLoading)
    VORPEL_COM_UNUSED(remove_ContentLoading)
    VORPEL_COM_UNUSED(add_SourceChanged)
    VORPEL_COM_UNUSED(remove_SourceChanged)
    VORPEL_COM_UNUSED(add_HistoryChanged)
    VORPEL_COM_UNUSED(remove_HistoryChanged)
    VORPEL_COM_UNUSED(add_NavigationCompleted)
    VORPEL_COM_UNUSED(remove_NavigationCompleted)
    VORPEL_COM_UNUSED(add_FrameNavigationStarting)
    VORPEL_COM_UNUSED(remove_FrameNavigationStarting)
    VORPEL_COM_UNUSED(add_FrameNavigationCompleted)
    VORPEL_COM_UNUSED(remove_FrameNavigationCompleted)
    VORPEL_COM_UNUSED(add_ScriptDialogOpening)
    VORPEL_COM_UNUSED(remove_ScriptDialogOpening)
    VORPEL_COM_UNUSED(add_PermissionRequested)
    VORPEL_COM_UNUSED(remove_PermissionRequested)
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;
    // The method after this one registers a script that runs in each new document before the
    // page's own scripts. It completes through its handler, so a navigation started earlier may
    // miss the script.
    VORPEL_COM_UNUSED(remove_ProcessFailed)
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    // ExecuteScript, next in the table, differs from the registration above: it runs once, in the
    // document shown at that moment.
    VORPEL_COM_UNUSED(RemoveScriptToExecuteOnDocumentCreated)
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    VORPEL_COM_UNUSED(CapturePreview)
    VORPEL_COM_UNUSED(Reload)
    VORPEL_COM_UNUSED(PostWebMessageAsJson)
    VORPEL_COM_UNUSED(PostWebMessageAsString)
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    // Takes the token by value, exactly as add_WebMessageReceived filled it in.
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    VORPEL_COM_UNUSED(CallDevToolsProtocolMethod)
    VORPEL_COM_UNUSED(get_BrowserProcessId)
    VORPEL_COM_UNUSED(get_CanGoBack)
    VORPEL_COM_UNUSED(get_CanGoForward)
    VORPEL_COM_UNUSED(GoBack)
    VORPEL_COM_UNUSED(GoForward)
    VORPEL_COM_UNUSED(GetDevToolsProtocolEventReceiver)
    VORPEL_COM_UNUSED(Stop)
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;
    VORPEL_COM_UNUSED(remove_NewWindowRequested)
    VORPEL_COM_UNUSED(add_DocumentTitleChanged)
    VORPEL_COM_UNUSED(remove_DocumentTitleChanged)
    VORPEL_COM_UNUSED(get_DocumentTitle)
    VORPEL_COM_UNUSED(AddHostObjectToScript)
    VORPEL_COM_UNUSED(RemoveHostObjectFromScript)
    VORPEL_COM_UNUSED(OpenDevToolsWindow)
    VORPEL_COM_UNUSED(add_ContainsFullScreenElementChanged)
    VORPEL_COM_UNUSED(remove_ContainsFullScreenElementChanged)
    VORPEL_COM_UNUSED(get_ContainsFullScreenElement)
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;
    // Registering the handler above brings no events by itself: the runtime raises them for
    // requests that match a filter, so AddWebResourceRequestedFilter has to be called too.
    VORPEL_COM_UNUSED(remove_WebResourceRequested)
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
    VORPEL_COM_UNUSED(RemoveWebResourceRequestedFilter)
    VORPEL_COM_UNUSED(add_WindowCloseRequested)
    VORPEL_COM_UNUSED(remove_WindowCloseRequested)
};

// The newer webview interfaces, each adding its methods after its parent's.
// Only _22 is asked for; the ones before it hold the slots.
struct ICoreWebView2_2 : ICoreWebView2 {
    // The first of the inherited runs: seven slots, 61 to 67. The names matter even though the
    // methods are not called, because a name already used by a parent would override that slot
    // instead of adding one, and the later slots would move up.
    VORPEL_COM_UNUSED(add_WebResourceResponseReceived)
    VORPEL_COM_UNUSED(remove_WebResourceResponseReceived)
    VORPEL_COM_UNUSED(NavigateWithWebResourceRequest)
    VORPEL_COM_UNUSED(add_DOMContentLoaded)
    VORPEL_COM_UNUSED(remove_DOMContentLoaded)
    VORPEL_COM_UNUSED(get_CookieManager)
    VORPEL_COM_UNUSED(get_Environment)
};

// Slots 68 to 72. Each interface derives from the one before, as in the runtime, so a pointer to a
// later one also serves for the earlier methods.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    VORPEL_COM_UNUSED(TrySuspend)
    VORPEL_COM_UNUSED(Resume)
    VORPEL_COM_UNUSED(get_IsSuspended)
    VORPEL_COM_UNUSED(SetVirtualHostNameToFolderMapping)
    VORPEL_COM_UNUSED(ClearVirtualHostNameToFolderMapping)
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    VORPEL_COM_UNUSED(add_FrameCreated)
    VORPEL_COM_UNUSED(remove_FrameCreated)
    VORPEL_COM_UNUSED(add_DownloadStarting)
    VORPEL_COM_UNUSED(remove_DownloadStarting)
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
    VORPEL_COM_UNUSED(add_ClientCertificateRequested)
    VORPEL_COM_UNUSED(remove_ClientCertificateRequested)
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
    VORPEL_COM_UNUSED(OpenTaskManagerWindow)
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
    VORPEL_COM_UNUSED(PrintToPdf)
};

// Slots 81 to 87; the three small interfaces before it take 73 to 76, 77 to 78 and 79, and _7
// takes 80.
struct ICoreWebView2_8 : ICoreWebView2_7 {
    VORPEL_COM_UNUSED(add_IsMutedChanged)
    VORPEL_COM_UNUSED(remove_IsMutedChanged)
    VORPEL_COM_UNUSED(get_IsMuted)
    VORPEL_COM_UNUSED(put_IsMuted)
    VORPEL_COM_UNUSED(add_IsDocumentPlayingAudioChanged)
    VORPEL_COM_UNUSED(remove_IsDocumentPlayingAudioChanged)
    VORPEL_COM_UNUSED(get_IsDocumentPlayingAudio)
};

// Slots 88 to 96, the longest run among the numbered interfaces.
struct ICoreWebView2_9 : ICoreWebView2_8 {
    VORPEL_COM_UNUSED(add_IsDefaultDownloadDialogOpenChanged)
    VORPEL_COM_UNUSED(remove_IsDefaultDownloadDialogOpenChanged)
    VORPEL_COM_UNUSED(get_IsDefaultDownloadDialogOpen)
    VORPEL_COM_UNUSED(OpenDefaultDownloadDialog)
    VORPEL_COM_UNUSED(CloseDefaultDownloadDialog)
    VORPEL_COM_UNUSED(get_DefaultDownloadDialogCornerAlignment)
    VORPEL_COM_UNUSED(put_DefaultDownloadDialogCornerAlignment)
    VORPEL_COM_UNUSED(get_DefaultDownloadDialogMargin)
    VORPEL_COM_UNUSED(put_DefaultDownloadDialogMargin)
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
    VORPEL_COM_UNUSED(add_BasicAuthenticationRequested)
    VORPEL_COM_UNUSED(remove_BasicAuthenticationRequested)
};

// Slots 99 to 101, after the two of _10.
struct ICoreWebView2_11 : ICoreWebView2_10 {
    VORPEL_COM_UNUSED(CallDevToolsProtocolMethodForSession)
    VORPEL_COM_UNUSED(add_ContextMenuRequested)
    VORPEL_COM_UNUSED(remove_ContextMenuRequested)
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
    VORPEL_COM_UNUSED(add_StatusBarTextChanged)
    VORPEL_COM_UNUSED(remove_StatusBarTextChanged)
    VORPEL_COM_UNUSED(get_StatusBarText)
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
    VORPEL_COM_UNUSED(get_Profile)
};

// Slots 106 to 108; get_Profile in _13 is 105.
struct ICoreWebView2_14 : ICoreWebView2_13 {
    VORPEL_COM_UNUSED(add_ServerCertificateErrorDetected)
    VORPEL_COM_UNUSED(remove_ServerCertificateErrorDetected)
    VORPEL_COM_UNUSED(ClearServerCertificateErrorActions)
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
    VORPEL_COM_UNUSED(add_FaviconChanged)
    VORPEL_COM_UNUSED(remove_FaviconChanged)
    VORPEL_COM_UNUSED(get_FaviconUri)
    VORPEL_COM_UNUSED(GetFavicon)
};

// Slots 113 to 115, after the four of _15.
struct ICoreWebView2_16 : ICoreWebView2_15 {
    VORPEL_COM_UNUSED(Print)
    VORPEL_COM_UNUSED(ShowPrintUI)
    VORPEL_COM_UNUSED(PrintToPdfStream)
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
    VORPEL_COM_UNUSED(PostSharedBufferToScript)
};

struct ICoreWebView2_18 : ICoreWebView2_17 {
    VORPEL_COM_UNUSED(add_LaunchingExternalUriScheme)
    VORPEL_COM_UNUSED(remove_LaunchingExternalUriScheme)
};

// Slots 119 and 120.
struct ICoreWebView2_19 : ICoreWebView2_18 {
    VORPEL_COM_UNUSED(get_MemoryUsageTargetLevel)
    VORPEL_COM_UNUSED(put_MemoryUsageTargetLevel)
};

struct ICoreWebView2_20 : ICoreWebView2_19 {
    VORPEL_COM_UNUSED(get_FrameId)
};

// Slot 122, the last before the method that the whole chain is here to reach.
struct ICoreWebView2_21 : ICoreWebView2_20 {
    VORPEL_COM_UNUSED(ExecuteScriptWithResult)
};

// Filters that also catch the requests of shared and service workers, which
// the first AddWebResourceRequestedFilter misses.
struct ICoreWebView2_22 : ICoreWebView2_21 {
    // Lands in slot 123. The pointer must come from QueryInterface with IID_WEBVIEW_22, not from a
    // cast: an older runtime lacks this interface and its table ends sooner, so the caller has to
    // allow for the query failing.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, WebResourceContext context, WebResourceRequestSourceKinds source_kinds) = 0;
    VORPEL_COM_UNUSED(RemoveWebResourceRequestedFilterWithRequestSourceKinds)
};

// Reached through get_Settings on the webview. A script setting changed after a navigation has
// begun waits for the next top-level one, so settings belong before the first Navigate.
struct ICoreWebView2Settings : IUnknown {
    VORPEL_COM_UNUSED(get_IsScriptEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL enabled) = 0;
    // Getters and setters alternate here, getter first, so put_IsStatusBarEnabled falls in slot 10
    // and put_AreDevToolsEnabled in 12.
    VORPEL_COM_UNUSED(get_IsWebMessageEnabled)
    VORPEL_COM_UNUSED(put_IsWebMessageEnabled)
    VORPEL_COM_UNUSED(get_AreDefaultScriptDialogsEnabled)
    VORPEL_COM_UNUSED(put_AreDefaultScriptDialogsEnabled)
    VORPEL_COM_UNUSED(get_IsStatusBarEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
    VORPEL_COM_UNUSED(get_AreDevToolsEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
    VORPEL_COM_UNUSED(get_AreDefaultContextMenusEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    VORPEL_COM_UNUSED(get_AreHostObjectsAllowed)
    VORPEL_COM_UNUSED(put_AreHostObjectsAllowed)
    VORPEL_COM_UNUSED(get_IsZoomControlEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    // The last two slots of the base interface, 19 and 20; Settings2 goes on from 21.
    VORPEL_COM_UNUSED(get_IsBuiltInErrorPageEnabled)
    VORPEL_COM_UNUSED(put_IsBuiltInErrorPageEnabled)
};

// Holds slots 21 and 22 for the interfaces after it. Like Settings3 it has no IID below, as the
// program does not ask for it by itself.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    VORPEL_COM_UNUSED(get_UserAgent)
    VORPEL_COM_UNUSED(put_UserAgent)
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    VORPEL_COM_UNUSED(get_AreBrowserAcceleratorKeysEnabled)
    VORPEL_COM_UNUSED(put_AreBrowserAcceleratorKeysEnabled)
};

// Each of Settings4, 5 and 6 has an IID of its own, so a runtime that knows one but not the next
// can still be given the settings it supports.
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    VORPEL_COM_UNUSED(get_IsPasswordAutosaveEnabled)
    VORPEL_COM_UNUSED(put_IsPasswordAutosaveEnabled)
    VORPEL_COM_UNUSED(get_IsGeneralAutofillEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL enabled) = 0;
};

// Pinch zoom is separate from IsZoomControlEnabled, which covers Ctrl with the keys or the wheel;
// turning one off leaves the other.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    VORPEL_COM_UNUSED(get_IsPinchZoomEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    VORPEL_COM_UNUSED(get_IsSwipeNavigationEnabled)
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL enabled) = 0;
};

// A fresh iterator already stands on the first header, if there is one. The loop therefore tests
// get_HasCurrentHeader, reads, then calls MoveNext; moving first would skip a header, and reading
// first would fail on an empty collection.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
    // Both strings are the caller's to free, for each header read.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};

// Headers are read by walking the iterator; lookup by name is held by placeholders.
struct ICoreWebView2HttpRequestHeaders : IUnknown {
    VORPEL_COM_UNUSED(GetHeader)
    VORPEL_COM_UNUSED(GetHeaders)
    VORPEL_COM_UNUSED(Contains)
    VORPEL_COM_UNUSED(SetHeader)
    VORPEL_COM_UNUSED(RemoveHeader)
    virtual HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};

// What the page asked for. A request without a body, such as a plain GET, can give a null content
// stream, so get_Content needs a null check besides the one on its result.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VORPEL_COM_UNUSED(put_Uri)
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    VORPEL_COM_UNUSED(put_Method)
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    VORPEL_COM_UNUSED(put_Content)
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// Made by the environment; we only hand it back to the event args.
struct ICoreWebView2WebResourceResponse : IUnknown {
    VORPEL_COM_UNUSED(get_Content)
    VORPEL_COM_UNUSED(put_Content)
    VORPEL_COM_UNUSED(get_Headers)
    VORPEL_COM_UNUSED(get_StatusCode)
    VORPEL_COM_UNUSED(put_StatusCode)
    VORPEL_COM_UNUSED(get_ReasonPhrase)
    VORPEL_COM_UNUSED(put_ReasonPhrase)
};

// Keeps a request open after the handler has returned. Complete has to be called on every path,
// failures included, or the page goes on waiting.
struct ICoreWebView2Deferral : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// For a late answer the order is GetDeferral inside Invoke, then put_Response, then Complete on
// the deferral. The args must be kept alive by a reference until then.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    VORPEL_COM_UNUSED(get_Response)
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    VORPEL_COM_UNUSED(get_ResourceContext)
};

// The handler reads the address, decides, and calls put_Cancel with TRUE to stop the navigation;
// left alone, it goes ahead.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Tells a click or similar action by the user from a navigation that a script began.
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;
    VORPEL_COM_UNUSED(get_IsRedirected)
    VORPEL_COM_UNUSED(get_RequestHeaders)
    VORPEL_COM_UNUSED(get_Cancel)
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    VORPEL_COM_UNUSED(get_NavigationId)
};

// With put_Handled set to TRUE and no new window supplied, the runtime opens none of its own, and
// the program is free to deal with the address itself.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // Here the setter comes before the getter, unlike in the settings. That is the order of the
    // real table, so the pairs must not be tidied up.
    VORPEL_COM_UNUSED(put_NewWindow)
    VORPEL_COM_UNUSED(get_NewWindow)
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    VORPEL_COM_UNUSED(get_Handled)
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* is_user_initiated) = 0;
    VORPEL_COM_UNUSED(GetDeferral)
    VORPEL_COM_UNUSED(get_WindowFeatures)
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// Carries one message posted by a page. get_Source lets the program check where it came from
// before acting on the text.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The address of the document that posted the message.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    VORPEL_COM_UNUSED(get_WebMessageAsJson)
    // Fails (E_INVALIDARG) when the page posted anything but a string.
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

#undef VORPEL_COM_UNUSED

// The loader's one entry point, exported by WebView2Loader.dll.
using CreateEnvironmentWithOptions = HRESULT(STDMETHODCALLTYPE*)(
    LPCWSTR browser_executable_folder, LPCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// Narrow text although the paths are wide, because GetProcAddress takes export names as char
// strings.
inline constexpr char CREATE_ENVIRONMENT_EXPORT[] = "CreateCoreWebView2EnvironmentWithOptions";

// The entry of the installed runtime's client DLL (EmbeddedBrowserWebView.dll)
// that WebView2Loader.dll itself calls. runtime_type: 0 for the installed
// (Evergreen) runtime, 1 for a fixed-version runtime in a folder of the application's.
using CreateEnvironmentInternal = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The two entry points are not interchangeable: this one takes no browser folder, starts with a
// one-byte C++ bool rather than a BOOL, and has the runtime type as its second argument.
inline constexpr char CREATE_ENVIRONMENT_INTERNAL_EXPORT[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr int RUNTIME_TYPE_INSTALLED = 0;
inline constexpr int RUNTIME_TYPE_FIXED_VERSION = 1;

// The IIDs down to IID_WEB_MESSAGE_RECEIVED_HANDLER are those a handler object answers to when the
// runtime queries it. One wrong digit makes that query fail, though everything still compiles.
inline constexpr GUID IID_ENVIRONMENT_COMPLETED_HANDLER = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID IID_CONTROLLER_COMPLETED_HANDLER = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID IID_WEB_RESOURCE_REQUESTED_HANDLER = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID IID_NAVIGATION_STARTING_HANDLER = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID IID_NEW_WINDOW_REQUESTED_HANDLER = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID IID_PROCESS_FAILED_HANDLER = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID IID_ADD_SCRIPT_COMPLETED_HANDLER = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID IID_EXECUTE_SCRIPT_COMPLETED_HANDLER = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID IID_WEB_MESSAGE_RECEIVED_HANDLER = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// From here on the direction is reversed: the program queries the runtime's objects with these
// IIDs, and a runtime without the interface refuses.
inline constexpr GUID IID_WEBVIEW_22 = {0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
// Asked of the object that get_Settings returns, as are the two below.
inline constexpr GUID IID_SETTINGS4 = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
inline constexpr GUID IID_SETTINGS5 = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
inline constexpr GUID IID_SETTINGS6 = {0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};

}  // namespace vorpel::window
