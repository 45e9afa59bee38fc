#include "shell/window.h"

#include "base/app_dirs.h"
#include "base/handles.h"
#include "base/json_text.h"
#include "base/runtime.h"
#include "shell/assets.h"
#include "shell/bridge_request.h"
#include "shell/bridge_script.h"
#include "shell/builtin_ops.h"
#include "shell/context_menu.h"
#include "shell/dispatcher.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

struct Shell {
    const AppContext* context = nullptr;
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitUserContentManager> content_manager;
    WindowState state;
    // Counts the loads the web view has started: an answer still being
    // delivered when another load starts belongs to a page that is going.
    std::uint64_t load = 0;
};

// Never destroyed: the web context must not be torn down while the process
// exits.
Shell& the_shell()
{
    static Shell& shell = *new Shell;
    return shell;
}

const std::string kAppOrigin = std::string(kAppScheme) + "://";

bool is_app_uri(const char* uri)
{
    return uri && g_str_has_prefix(uri, kAppOrigin.c_str());
}

// ---- the embedded-file scheme ------------------------------------------------

void serve_request(WebKitURISchemeRequest* request, gpointer)
{
    // Shared, since the task objects are copied between threads; the last
    // copy lets the request go on the main thread.
    auto owned = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(ref_object(request));
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    // Decompression happens on a runtime worker, never on the main thread.
    spawn_worker([owned, path = std::move(path)]() mutable {
        auto file = std::make_shared<ServedFile>(serve_embedded_path(path));
        post_to_main_thread([owned = std::move(owned), file] {
            WebKitURISchemeRequest* request = owned->get();
            // The bytes stay with the stream; `file` is kept alive by them.
            GBytesPtr bytes(g_bytes_new_with_free_func(file->bytes.data(), file->bytes.size(),
                [](gpointer data) { delete static_cast<std::shared_ptr<ServedFile>*>(data); },
                new std::shared_ptr<ServedFile>(file)));
            GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
            GObjectPtr<WebKitURISchemeResponse> response(
                webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(file->bytes.size())));
            webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
            webkit_uri_scheme_response_set_content_type(response.get(), file->content_type.c_str());
            SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
            soup_message_headers_replace(headers, "Content-Type", file->content_type.c_str());
            webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
            webkit_uri_scheme_request_finish_with_response(request, response.get());
        });
    });
}

// ---- commands and shell operations --------------------------------------------

using PendingReply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// Reply values are made in a script context of the shell's own: the context
// of an incoming message lives only while its signal is emitted.
JSCContext* reply_context()
{
    static JSCContext* context = jsc_context_new();
    return context;
}

// A list of strings reaches the page as script source evaluated in the page
// (fastest for tens of megabytes of records), in pieces of about
// kDeliveryPieceSize. Two pieces are on their way at once, so the page takes
// in one while the next is written and sent, and it draws between them; the
// message is answered once the last piece has run, and the page's bridge
// hands on the list.
constexpr int kPiecesInFlight = 2;

bool is_string_list(const Json& value)
{
    return value.is_array() && !value.empty()
        && std::all_of(value.begin(), value.end(), [](const Json& element) { return element.is_string(); });
}

// Lives on the main thread. Each piece is written into the one buffer just
// before it is handed to the web view, which copies it at once: the memory
// is used again for every piece instead of tens of megabytes of fresh pages.
struct Delivery {
    std::shared_ptr<PendingReply> pending;
    Json list;
    std::string prefix;
    std::uint64_t load = 0; // the load whose page asked
    std::size_t next = 0;
    int in_flight = 0;
    bool answered = false;
    std::string buffer;
};

void deliver_more(const std::shared_ptr<Delivery>& delivery);

void fail_delivery(Delivery& delivery)
{
    if (delivery.answered)
        return;
    delivery.answered = true;
    webkit_script_message_reply_return_error_message(delivery.pending->get(), "The answer could not be delivered to the page");
}

void on_piece_delivered(GObject* view, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<Delivery>> delivery(static_cast<std::shared_ptr<Delivery>*>(data));
    --(*delivery)->in_flight;
    GErrorSlot error;
    GObjectPtr<JSCValue> taken(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    if (!taken) {
        fail_delivery(**delivery);
        return;
    }
    deliver_more(*delivery);
}

void deliver_more(const std::shared_ptr<Delivery>& delivery)
{
    if (delivery->answered)
        return;
    WebKitWebView* view = the_shell().state.view;
    // Pieces not yet sent when the page reloads or leaves are dropped.
    if (!view || delivery->load != the_shell().load) {
        fail_delivery(*delivery);
        return;
    }
    Json& list = delivery->list;
    std::vector<const std::string*> piece;
    while (delivery->in_flight < kPiecesInFlight && delivery->next < list.size()) {
        const std::size_t first = delivery->next;
        gather_delivery_piece(piece, delivery->next, list.size(),
            [&](std::size_t index) -> const std::string& { return list[index].get_ref<const std::string&>(); });
        write_script_string_list(delivery->buffer, delivery->prefix, piece, "]);");
        for (std::size_t index = first; index < delivery->next; ++index)
            std::string().swap(list[index].get_ref<std::string&>());
        ++delivery->in_flight;
        webkit_web_view_evaluate_javascript(view, delivery->buffer.data(), static_cast<gssize>(delivery->buffer.size()),
            nullptr, nullptr, nullptr, on_piece_delivered, new std::shared_ptr<Delivery>(delivery));
    }
    if (delivery->next == list.size() && delivery->in_flight == 0) {
        delivery->answered = true;
        GObjectPtr<JSCValue> value(jsc_value_new_null(reply_context()));
        webkit_script_message_reply_return_value(delivery->pending->get(), value.get());
    }
}

// Answers a message with the value (made from its JSON text, which is far
// faster for large replies than a string the page parses again) or with the
// error message, which the injected script hands on as a plain string. A list
// of strings for a request that names its page load and number goes by
// script instead (see above), to the load that was current when it was asked.
// Callable from any thread; JSON text is written on the calling thread, the
// script of a list on the main thread.
ReplyChannel reply_channel(std::shared_ptr<PendingReply> pending, std::optional<std::string> delivery_prefix = std::nullopt)
{
    const std::uint64_t load = the_shell().load;
    return [pending, delivery_prefix = std::move(delivery_prefix), load](Result<Json> result) {
        if (!result) {
            post_to_main_thread([pending, message = std::move(result.error())] {
                webkit_script_message_reply_return_error_message(pending->get(), message.c_str());
            });
            return;
        }
        if (delivery_prefix && is_string_list(*result)) {
            auto delivery = std::make_shared<Delivery>();
            delivery->pending = pending;
            delivery->list = std::move(*result);
            delivery->prefix = *delivery_prefix;
            delivery->load = load;
            post_to_main_thread([delivery] { deliver_more(delivery); });
            return;
        }
        post_to_main_thread([pending, text = to_json_text(*result)] {
            GObjectPtr<JSCValue> value(jsc_value_new_from_json(reply_context(), text.c_str()));
            webkit_script_message_reply_return_value(pending->get(), value.get());
        });
    };
}

void destroy_window();

Status post_window_destroy()
{
    Shell& shell = the_shell();
    if (shell.state.destroyed || gtk_main_level() == 0)
        return failure("The event loop is no longer running");
    g_idle_add(
        [](gpointer) -> gboolean {
            destroy_window();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return {};
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer)
{
    Shell& shell = the_shell();
    auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply));
    GStringPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    // Only pages of the application's own scheme that carry this run's key
    // may reach the core; anything else is refused before dispatching.
    const char* page_uri = shell.state.view ? webkit_web_view_get_uri(shell.state.view) : nullptr;
    Result<Json> read = failure(kForeignRequestMessage);
    if (text && is_app_uri(page_uri))
        read = read_bridge_message(text.get(), shell.context->bridge_key);
    if (!read) {
        reply_channel(pending)(failure(std::move(read.error())));
        return TRUE;
    }
    Json& message = *read;
    // A request that names its page load and number may take its answer as
    // script source.
    auto answer = reply_channel(pending, delivery_call_prefix(message));

    const std::string kind = message.value("kind", "");
    if (kind == "shell") {
        answer(run_shell_operation(shell.state, message.value("op", "")));
        return TRUE;
    }
    if (kind != "invoke" || !message.contains("name") || !message["name"].is_string()) {
        answer(failure("Malformed command request"));
        return TRUE;
    }

    CommandRequest request {
        .name = message["name"].get<std::string>(),
        .args = message.contains("args") ? message["args"] : Json::object(),
        .close_window = post_window_destroy,
        .read_ahead = shell.context->read_ahead,
    };
    const std::string name = request.name;
    if (!dispatch_command(shell.context->commands, std::move(request), answer))
        answer(failure(command_not_found_message(name)));
    return TRUE;
}

// ---- window ------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Every document of the window gets the native bridge, so the window
        // never leaves the application's own pages.
        if (!is_app_uri(uri)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_STARTED)
        ++the_shell().load;
}

// The web view's own right-click menu keeps only what edits the page; with
// nothing left, no menu opens.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    remove_navigation_entries(menu);
    return webkit_context_menu_get_n_items(menu) == 0;
}

void destroy_window()
{
    Shell& shell = the_shell();
    if (!shell.state.destroyed && shell.state.window)
        gtk_widget_destroy(shell.state.window);
}

void on_close_request_answered(GObject* view, GAsyncResult* result, gpointer)
{
    GErrorSlot error;
    GObjectPtr<JSCValue> taken(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    const bool listened = taken && jsc_value_to_boolean(taken.get());
    if (!listened)
        destroy_window();
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer)
{
    Shell& shell = the_shell();
    if (!shell.state.view)
        return FALSE;
    // The current document's listeners decide; its close guard saves and then
    // closes through the command. A page without listeners is closed at once.
    webkit_web_view_evaluate_javascript(shell.state.view, close_request_expression().c_str(), -1, nullptr, nullptr,
        nullptr, on_close_request_answered, nullptr);
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer)
{
    Shell& shell = the_shell();
    shell.state.destroyed = true;
    shell.state.window = nullptr;
    shell.state.view = nullptr;
    gtk_main_quit();
}

WebKitWebView* create_main_window(bool controlled_by_automation)
{
    Shell& shell = the_shell();
    const WindowSettings& settings = shell.context->window;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) {
        std::fprintf(stderr, "failed to create window `%s`\n", settings.label.c_str());
        std::exit(101);
    }
    gtk_widget_set_name(window, settings.label.c_str());
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), settings.width, settings.height);
    GdkGeometry hints {};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon(GTK_WINDOW(window), shell.context->icon.get());

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", shell.web_context.get(),
        "user-content-manager", shell.content_manager.get(),
        "is-controlled-by-automation", controlled_by_automation,
        nullptr));
    if (!view) {
        std::fprintf(stderr, "failed to create the web view of window `%s`\n", settings.label.c_str());
        std::exit(101);
    }
#ifdef QUORVEL_WEBDRIVER
    // The end-to-end tests read the page's console from the program's output,
    // so an uncaught error fails a test even before any test script runs.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
#endif
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    shell.state.window = window;
    shell.state.view = view;
    const std::string start = kAppOrigin + "app/" + settings.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    return view;
}

#ifdef QUORVEL_WEBDRIVER
// A WebDriver session that ends closes the window it was given.
void on_automation_close(WebKitWebView*, gpointer)
{
    destroy_window();
}

// Test builds: the window is made when the automation session asks for its
// web view, so the page under test is the window `main` itself.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer)
{
    Shell& shell = the_shell();
    if (shell.state.view || shell.state.destroyed)
        return nullptr;
    WebKitWebView* view = create_main_window(true);
    g_signal_connect(view, "close", G_CALLBACK(on_automation_close), nullptr);
    return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer)
{
    const AppIdentity& identity = the_shell().context->identity;
    Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), identity.package_name.c_str());
    webkit_application_info_set_version(info.get(), identity.version_major, identity.version_minor, identity.version_patch);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}
#endif

} // namespace

Status start_shell(const AppContext& context)
{
    Shell& shell = the_shell();
    shell.context = &context;
    shell.state.context = &context;

    // Without a home folder the window still opens: its web storage then
    // lives only as long as the run, and the storage commands report the
    // unknown path themselves.
    GObjectPtr<WebKitWebsiteDataManager> data_manager;
    if (const auto data_dir = AppDirs {}.data_dir()) {
        const std::string website_data = (*data_dir / "webview").string();
        const std::string website_cache = (*data_dir / "webview-cache").string();
        data_manager.reset(webkit_website_data_manager_new(
            "base-data-directory", website_data.c_str(), "base-cache-directory", website_cache.c_str(), nullptr));
    } else {
        data_manager.reset(webkit_website_data_manager_new_ephemeral());
    }
    shell.web_context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    webkit_web_context_register_uri_scheme(shell.web_context.get(), kAppScheme, serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

    shell.content_manager.reset(webkit_user_content_manager_new());
    const std::string app_pages = kAppOrigin + "*/*";
    const char* allow_list[] = { app_pages.c_str(), nullptr };
    Owned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new(context.bridge_script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(shell.content_manager.get(), script.get());
    const std::string message_signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    g_signal_connect(shell.content_manager.get(), message_signal.c_str(), G_CALLBACK(on_script_message), nullptr);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(shell.content_manager.get(),
            kBridgeHandlerName, nullptr))
        return failure("cannot register the command transport");

#ifdef QUORVEL_WEBDRIVER
    webkit_web_context_set_automation_allowed(shell.web_context.get(), TRUE);
    g_signal_connect(shell.web_context.get(), "automation-started", G_CALLBACK(on_automation_started), nullptr);
#else
    g_idle_add(
        [](gpointer) -> gboolean {
            create_main_window(false);
            return G_SOURCE_REMOVE;
        },
        nullptr);
#endif
    return {};
}

} // namespace quorvel
