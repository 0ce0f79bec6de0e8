#pragma once

#include <functional>

namespace larimozx
{
/** Lets SIGINT (Ctrl-C in a terminal), SIGTERM (logout, shutdown, `kill`) and
    SIGHUP (the terminal closed, logout) quit the app the way its close button
    does.

    The signal handler only writes a byte to a pipe (async-signal-safe); the
    message loop watches the pipe's other end and, once the window's input
    that had reached the app by then is dispatched (a click just before the
    signal counts), calls `onQuitRequest` on the message thread. Once that
    quit is under way, further SIGTERM and SIGHUP
    are ignored, so that the quit finishes and stores everything: at logout
    systemd sends SIGTERM and SIGHUP back to back. Only SIGINT, Ctrl-C pressed
    again, ends the app at once.

    A signal that the app was started to ignore (as `nohup` does with SIGHUP)
    stays ignored. The dispositions are recorded before `main` runs, since
    JUCE replaces an ignored SIGINT with its own handler when it starts.

    One object at a time; create it once the message loop exists (after JUCE
    has installed its own handlers) and destroy it on the message thread once
    the settings are written: that puts back the handlers it replaced. */
class QuitSignals
{
public:
    /** Installs the handlers. Allocates; message thread only. */
    explicit QuitSignals (std::function<void()> onQuitRequest);

    /** Puts back the handlers that were there before and closes the pipe. */
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace larimozx
