#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace larimozx
{
namespace
{
constexpr int quitSignals[] = { SIGINT, SIGTERM, SIGHUP };

// What the handler may touch: plain values set before it is installed.
volatile std::sig_atomic_t quitRequested = 0;
volatile std::sig_atomic_t pipeWriteEnd = -1;

extern "C" void onQuitSignal (int sig)
{
    if (quitRequested != 0)
    {
        // The quit that the first signal asked for is under way: end now.
        std::signal (sig, SIG_DFL);
        std::raise (sig);
        return;
    }

    quitRequested = 1;
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (pipeWriteEnd, &byte, 1);
    errno = savedErrno;
}

// A signal that the app was started to ignore (`nohup` ignores SIGHUP)
// stays ignored.
void setHandler (void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const int sig : quitSignals)
    {
        struct sigaction previous {};
        if (::sigaction (sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        ::sigaction (sig, &action, nullptr);
    }
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequest)
    : onQuit (std::move (onQuitRequest))
{
    int ends[2] = { -1, -1 };
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the signals keep their default actions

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

        if (onQuit != nullptr)
            onQuit();
    });

    setHandler (onQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    setHandler (SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    pipeWriteEnd = -1;
    ::close (readEnd);
    ::close (writeEnd);
}
} // namespace larimozx
