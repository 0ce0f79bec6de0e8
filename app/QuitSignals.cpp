#include "app/QuitSignals.h"

// JUCE's X11 declarations (XWindowSystem, X11Symbols), to take the input that
// is already in the app when a quit signal comes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace larimozx
{
namespace
{
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };
constexpr int numQuitSignals = static_cast<int> (std::size (quitSignals));

// What the handler may touch: plain values set before it is installed.
volatile std::sig_atomic_t quitRequested = 0;
volatile std::sig_atomic_t pipeWriteEnd = -1;

// Which signals the app was started to ignore, recorded before main() runs
// (and so before JUCE installs its own SIGINT handler).
bool ignoredAtStart[numQuitSignals] {};
const bool startDispositionsRecorded = []
{
    for (int i = 0; i < numQuitSignals; ++i)
    {
        struct sigaction action {};
        ignoredAtStart[i] = ::sigaction (quitSignals[i], nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    }
    return true;
}();

// The handlers in place before ours, put back when ours go.
struct sigaction previous[numQuitSignals] {};
bool replaced[numQuitSignals] {};

// Input that reached the app before the quit signal takes effect before the
// state is stored: a click just before logout counts. JUCE dispatches X
// events only when poll() finds the X connection readable, but Xlib also
// reads events off the socket into its own queue during any round trip
// (XQueryPointer, XSync, the shared-memory repaint's completion check), and
// there they wait for the next byte from the server; and within one poll
// round the callbacks run in descriptor order, ours possibly first. So read
// all the server has sent (XSync), then let JUCE's own callback for the X
// connection dispatch the whole queue.
void dispatchInputAlreadyReceived()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xSync (display, False);
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
}

extern "C" void onQuitSignal (int sig)
{
    if (quitRequested != 0)
    {
        // The quit the first signal asked for is under way and stores
        // everything: let it finish, unless Ctrl-C is pressed again.
        if (sig == SIGINT)
        {
            std::signal (SIGINT, SIG_DFL);
            std::raise (SIGINT);
        }
        return;
    }

    quitRequested = 1;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeWriteEnd, &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : onQuit (std::move (onQuitRequest))
{
    int ends[2] = { -1, -1 };
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their present handlers

    readEnd = ends[0];
    writeEnd = ends[1];
    quitRequested = 0;
    pipeWriteEnd = writeEnd;

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        dispatchInputAlreadyReceived();

        if (onQuit != nullptr)
            onQuit();
    });

    // One quit signal at a time: while the handler runs, the others wait.
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    for (const int sig : quitSignals)
        sigaddset (&action.sa_mask, sig);
    action.sa_flags = SA_RESTART;

    jassert (startDispositionsRecorded);
    for (int i = 0; i < numQuitSignals; ++i)
    {
        if (ignoredAtStart[i])
        {
            // JUCE may have put a handler of its own in place (it does for SIGINT).
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset (&ignore.sa_mask);
            ::sigaction (quitSignals[i], &ignore, nullptr);
            continue;
        }
        replaced[i] = ::sigaction (quitSignals[i], &action, &previous[i]) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    for (int i = 0; i < numQuitSignals; ++i)
        if (replaced[i])
        {
            ::sigaction (quitSignals[i], &previous[i], nullptr);
            replaced[i] = false;
        }

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    pipeWriteEnd = -1;
    ::close (readEnd);
    ::close (writeEnd);
}
} // namespace larimozx
