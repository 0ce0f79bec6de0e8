// Works the app's top-level window as a user and a window manager would.
// The window is the app's by its process: the viewable top-level window whose
// _NET_WM_PID is that process (JUCE sets it), not a tooltip or a menu, the
// topmost if there are several.
// Matching the title is not enough: the app replaces its first window by
// another with the same title while it starts.
//   larimo_e2e_window --prepare     creates the close-button protocol's atoms,
//                                   as a window manager would have: an app
//                                   looks them up when it starts and takes no
//                                   such message on a display without them
//                                   (run it before the app; Xvfb -noreset
//                                   keeps them).
//   larimo_e2e_window find PID      waits up to 10 s for the window of process
//                                   PID and prints its id (0x...).
//   larimo_e2e_window close PID     presses that window's close button: sends
//                                   it the WM_DELETE_WINDOW protocol message.
//   larimo_e2e_window click PID X Y SX SY RRGGBB
//                                   waits up to 10 s for the 4 x 4 pixels
//                                   around (SX, SY) in that window to show the
//                                   colour RRGGBB (what is to be clicked has
//                                   been painted), clicks the left mouse
//                                   button at (X, Y) with real input (XTest:
//                                   the pointer moves there, the button goes
//                                   down and up), then waits up to 10 s for
//                                   the click's visible effect: those pixels
//                                   change.
//   larimo_e2e_window click PID X Y SX SY RRGGBB --no-wait
//                                   the same, but returns as soon as the X
//                                   server has the click (it may not have
//                                   reached the app, let alone shown).
// Exit status 0 on success.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds (10);
constexpr auto pollInterval = std::chrono::milliseconds (20);

long processOf (Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr)
    {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = *reinterpret_cast<const long*> (data);
        XFree (data);
    }
    return pid;
}

// Windows may go between XQueryTree and the questions about them: such a
// window is simply not the one.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

// The topmost viewable top-level window of process pid that a window manager
// would manage (tooltips and menus are override-redirect), or 0. (Without a
// window manager the app's windows are the root's children; XQueryTree lists
// them bottom to top.)
Window windowOf (Display* display, long pid)
{
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    const auto previous = XSetErrorHandler (ignoreErrors);
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                && attributes.override_redirect == False && processOf (display, children[i], pidAtom) == pid)
                found = children[i];
        }
        if (children != nullptr)
            XFree (children);
    }
    XSync (display, False);
    XSetErrorHandler (previous);
    return found;
}

Window waitForWindowOf (Display* display, long pid)
{
    const auto deadline = Clock::now() + patience;
    for (;;)
    {
        if (const Window window = windowOf (display, pid))
            return window;
        if (Clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for (pollInterval);
    }
}

// The 4 x 4 pixels around (x, y) in the window, as 0xRRGGBB values; empty if
// they cannot be read (yet: a window that has only just shown may not have
// its final size, and X refuses a rectangle outside it).
std::vector<unsigned long> pixelsAround (Display* display, Window window, int x, int y)
{
    std::vector<unsigned long> pixels;
    const auto previous = XSetErrorHandler (ignoreErrors);
    XImage* image = XGetImage (display, window, x - 2, y - 2, 4, 4, AllPlanes, ZPixmap);
    XSetErrorHandler (previous);
    if (image == nullptr)
        return pixels;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            pixels.push_back (XGetPixel (image, column, row));
    XDestroyImage (image);
    return pixels;
}

bool allOf (const std::vector<unsigned long>& pixels, unsigned long colour)
{
    return ! pixels.empty() && std::all_of (pixels.begin(), pixels.end(), [&] (auto p) { return (p & 0xffffff) == colour; });
}

bool click (Display* display, Window window, int x, int y, int sx, int sy, unsigned long colour, bool waitForEffect)
{
    int major = 0, minor = 0, eventBase = 0, errorBase = 0;
    if (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) == 0)
    {
        std::fprintf (stderr, "the X server has no XTest extension\n");
        return false;
    }

    auto before = pixelsAround (display, window, sx, sy);
    for (const auto deadline = Clock::now() + patience; ! allOf (before, colour);)
    {
        if (Clock::now() > deadline)
        {
            std::fprintf (stderr, "the pixels around (%d, %d) did not show #%06lx within 10 s (one is #%06lx)\n", sx, sy,
                          colour, before.empty() ? 0ul : before.front() & 0xffffff);
            return false;
        }
        std::this_thread::sleep_for (pollInterval);
        before = pixelsAround (display, window, sx, sy);
    }

    Window child = 0;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent (display, DefaultScreen (display), rootX, rootY, CurrentTime);
    XSync (display, False);

    // The press goes to whatever is under the pointer: that must be our window.
    Window pointerRoot = 0, under = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer (display, DefaultRootWindow (display), &pointerRoot, &under, &px, &py, &wx, &wy, &mask);
    if (under != window)
    {
        std::fprintf (stderr, "the pointer at (%d, %d) is over window 0x%lx, not the app's 0x%lx\n", px, py, under, window);
        return false;
    }

    XTestFakeButtonEvent (display, Button1, True, CurrentTime);
    XSync (display, False);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    XTestFakeButtonEvent (display, Button1, False, CurrentTime);
    XSync (display, False);
    if (! waitForEffect)
    {
        std::printf ("sent, not waiting for its effect\n");
        return true;
    }

    const auto start = Clock::now();
    for (;;)
    {
        const auto now = pixelsAround (display, window, sx, sy);
        if (! now.empty() && now != before)
        {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
            std::printf ("the pixels around (%d, %d) changed %lld ms after the click\n", sx, sy, static_cast<long long> (ms));
            return true;
        }
        if (Clock::now() - start > patience)
        {
            std::fprintf (stderr, "the pixels around (%d, %d) did not change within 10 s of the click\n", sx, sy);
            return false;
        }
        std::this_thread::sleep_for (pollInterval);
    }
}

bool sendClose (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long> (XInternAtom (display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;

    const Status sent = XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    return sent != 0;
}

int usage()
{
    std::fprintf (stderr, "usage: larimo_e2e_window --prepare | find PID | close PID | click PID X Y SX SY RRGGBB [--no-wait]\n");
    return 2;
}

int toInt (const char* text) { return static_cast<int> (std::strtol (text, nullptr, 10)); }
} // namespace

int main (int argc, char** argv)
{
    const auto is = [&] (const char* command, int args) { return argc == args + 2 && std::strcmp (argv[1], command) == 0; };
    const bool prepare = is ("--prepare", 0);
    const bool noWait = is ("click", 7) && std::strcmp (argv[8], "--no-wait") == 0;
    if (! prepare && ! is ("find", 1) && ! is ("close", 1) && ! is ("click", 6) && ! noWait)
        return usage();

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the X display\n");
        return 1;
    }

    if (prepare)
    {
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XCloseDisplay (display);
        return 0;
    }

    const long pid = std::strtol (argv[2], nullptr, 10);
    const Window window = waitForWindowOf (display, pid);
    bool ok = window != 0;
    if (! ok)
        std::fprintf (stderr, "no viewable window of process %ld within 10 s\n", pid);
    else if (std::strcmp (argv[1], "find") == 0)
        std::printf ("0x%lx\n", window);
    else if (std::strcmp (argv[1], "close") == 0)
        ok = sendClose (display, window);
    else
        ok = click (display, window, toInt (argv[3]), toInt (argv[4]), toInt (argv[5]), toInt (argv[6]),
                    std::strtoul (argv[7], nullptr, 16), ! noWait);

    XCloseDisplay (display);
    return ok ? 0 : 1;
}
