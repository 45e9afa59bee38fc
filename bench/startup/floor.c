/* The floor for the start-up benchmark: the least a WebKitGTK program does to
 * answer a page's first command. One window, one page served from a custom
 * scheme, one script message that writes a marker file and is answered.
 *
 * usage: floor MARKER_FILE */

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>

/* Set from argv before GTK starts; the message handler opens it. */
static const char* marker;

/* Once loaded, the page posts one message to the "floor" handler and waits for the reply. */
static const char page[] = "<!doctype html><title>floor</title><script>"
                           "window.webkit.messageHandlers.floor.postMessage('first').then(() => {});"
                           "</script>";

/* Serves the same page for any URI of the scheme. sizeof page - 1 leaves out the terminating NUL,
   and the local stream reference is released once the request has it. */
static void serve(WebKitURISchemeRequest* request, gpointer data)
{
    (void)data;
    GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

/* The marker's existence is the signal, so the file is created empty. The reply is a null value,
   and returning TRUE tells WebKit this handler answered the message. */
static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    (void)manager;
    (void)value;
    (void)data;
    FILE* file = fopen(marker, "w");
    if (file)
        fclose(file);
    JSCContext* context = jsc_context_new();
    JSCValue* answer = jsc_value_new_null(context);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_object_unref(context);
    return TRUE;
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    marker = argv[1];
    gtk_init(NULL, NULL);
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "floor", serve, NULL, NULL);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    /* The ::floor signal detail, the handler name on the next line and the name in the page's
       script must all agree. */
    g_signal_connect(manager, "script-message-with-reply-received::floor", G_CALLBACK(on_message), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "floor", NULL);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    /* The view is built with this context and manager, so both the scheme and the handler apply to
       it. */
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    /* Closing the window ends gtk_main, and with it the program. */
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
