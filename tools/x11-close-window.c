/* Sends a window manager's close request (WM_DELETE_WINDOW) to every top-level
 * window whose title is the given text, as a user's click on the close button
 * would. Used by the end-to-end tests, which run without a window manager.
 *
 * usage: x11-close-window TITLE     exit 0 when a window was found, 1 otherwise */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int title_matches(Display* display, Window window, const char* title)
{
    Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = NULL;
    int matches = 0;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        matches = strcmp((const char*)data, title) == 0;
        XFree(data);
        return matches;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        matches = strcmp(name, title) == 0;
        XFree(name);
    }
    return matches;
}

static int close_matching(Display* display, Window window, const char* title)
{
    int closed = 0;
    if (title_matches(display, window, title)) {
        XEvent event;
        memset(&event, 0, sizeof event);
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        closed = 1;
    }
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            closed |= close_matching(display, children[i], title);
        if (children)
            XFree(children);
    }
    return closed;
}

/* Windows may vanish while the tree is walked (an earlier program ending);
 * such errors are not ours to report. */
static int ignore_error(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: x11-close-window TITLE\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11-close-window: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_error);
    int closed = close_matching(display, DefaultRootWindow(display), argv[1]);
    XSync(display, False);
    XCloseDisplay(display);
    return closed ? 0 : 1;
}
