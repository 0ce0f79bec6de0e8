// Works a top-level window as a user and a window manager would.
//   larimo_e2e_window --prepare       creates the close-button protocol's atoms,
//                                     as a window manager would have: an app
//                                     looks them up when it starts and takes no
//                                     such message on a display without them
//                                     (run it before the app; Xvfb -noreset
//                                     keeps them).
//   larimo_e2e_window close TITLE     presses the close button of the window
//                                     with that title: sends it the
//                                     WM_DELETE_WINDOW protocol message.
//   larimo_e2e_window click TITLE X Y clicks the left mouse button at (X, Y) in
//                                     that window: the pointer moves there, the
//                                     button goes down and up.
// Exit status 0 on success.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <unistd.h>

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

bool sendClick (Display* display, Window window, int x, int y)
{
    // The events a pointer move and a click give the window.
    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);

    // The fields that pointer motion and button events share.
    const auto place = [&] (auto& e, int type)
    {
        e.type = type;
        e.display = display;
        e.window = window;
        e.root = DefaultRootWindow (display);
        e.time = CurrentTime;
        e.x = x;
        e.y = y;
        e.x_root = rootX;
        e.y_root = rootY;
        e.same_screen = True;
    };

    XEvent motion {};
    place (motion.xmotion, MotionNotify);
    bool ok = XSendEvent (display, window, True, PointerMotionMask, &motion) != 0;

    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent button {};
        place (button.xbutton, type);
        button.xbutton.button = Button1;
        button.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        ok = XSendEvent (display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &button) != 0 && ok;
        XFlush (display);
        usleep (100 * 1000);
    }
    return ok;
}

int usage()
{
    std::fprintf (stderr, "usage: larimo_e2e_window --prepare | close TITLE | click TITLE X Y\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const bool prepare = argc == 2 && std::strcmp (argv[1], "--prepare") == 0;
    const bool close = argc == 3 && std::strcmp (argv[1], "close") == 0;
    const bool click = argc == 5 && std::strcmp (argv[1], "click") == 0;
    if (! prepare && ! close && ! click)
        return usage();

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    if (prepare)
    {
        XCloseDisplay (display);
        return 0;
    }

    const Window window = findByTitle (display, DefaultRootWindow (display), argv[2]);
    if (window == 0)
    {
        std::fprintf (stderr, "no window titled '%s'\n", argv[2]);
        XCloseDisplay (display);
        return 1;
    }

    if (click)
    {
        const bool ok = sendClick (display, window, std::atoi (argv[3]), std::atoi (argv[4]));
        XCloseDisplay (display);
        return ok ? 0 : 1;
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
