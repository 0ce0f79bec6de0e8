#pragma once

#include <functional>

namespace larimozx
{
/** Lets SIGINT (Ctrl-C in a terminal), SIGTERM (logout, shutdown, `kill`) and
    SIGHUP (the terminal closed) quit the app the way its close button does.

    The signal handler only writes a byte to a pipe (async-signal-safe); the
    message loop watches the pipe's other end and calls `onQuitRequest` on the
    message thread. A second signal while that quit is under way ends the app
    at once, with the signal's default action. A signal that the app was
    started to ignore (as `nohup` does with SIGHUP) stays ignored.

    One object at a time; create it once the message loop exists (after JUCE
    has installed its own handlers) and destroy it on the message thread. */
class QuitSignals
{
public:
    /** Installs the handlers. Allocates; message thread only. */
    explicit QuitSignals (std::function<void()> onQuitRequest);

    /** Restores the signals' default actions and closes the pipe. */
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace larimozx
