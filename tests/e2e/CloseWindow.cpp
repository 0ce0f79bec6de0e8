// Presses a top-level window's close button, as a window manager does: sends
// it the WM_DELETE_WINDOW protocol message.
//   larimo_e2e_close --prepare   creates the protocol atoms, as a window manager
//                                would have: an app looks them up when it starts
//                                and takes no such message on a display without
//                                them (run it before the app; Xvfb -noreset
//                                keeps them).
//   larimo_e2e_close TITLE       closes the window with that title.
// Exit status 0 on success.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace
{
Window findByTitle (Display* display, Window window, const char* title)
{
    // WM_NAME may be UTF8_STRING (JUCE sets it so), which XFetchName skips.
    XTextProperty name {};
    if (XGetWMName (display, window, &name) != 0 && name.value != nullptr)
    {
        const bool match = name.format == 8 && name.nitems == std::strlen (title)
                           && std::memcmp (name.value, title, name.nitems) == 0;
        XFree (name.value);
        if (match)
            return window;
    }

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && found == 0; ++i)
            found = findByTitle (display, children[i], title);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: larimo_e2e_close --prepare | TITLE\n");
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    if (std::strcmp (argv[1], "--prepare") == 0)
    {
        XCloseDisplay (display);
        return 0;
    }

    const Window window = findByTitle (display, DefaultRootWindow (display), argv[1]);
    if (window == 0)
    {
        std::fprintf (stderr, "no window titled '%s'\n", argv[1]);
        XCloseDisplay (display);
        return 1;
    }

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (deleteWindow);
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
