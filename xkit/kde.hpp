// A real KDE Plasma compositor of the test's own: kwin_wayland on a virtual
// screen, on a private session bus that activates the desktop portal and
// its KDE backend as a session does, with clicks and keys through kwin's
// fake input, which the test kit's helper holds.
#pragma once

#include "desktop.hpp"
#include "process.hpp"
#include "scratch.hpp"

#include <memory>
#include <string>

class Kde {
public:
    // Starts kwin on a screen of 1024x768 and covers it with the helper's
    // window, painted with painted_color() as number 0.
    Kde();
    ~Kde();

    // A client's environment: the Wayland display, the session bus, no X.
    Environment client_env() const { return env_; }
    // The display's name as pixla shows it: its socket's path.
    const std::string& display() const { return socket_; }
    // Waits until kwin was asked for its color picker (once more since the
    // last wait), and then a moment for it to take the pointer.
    bool picker_shown();
    // Clicks button 1 at (x, y); presses and lets go Escape.
    void click(int x, int y);
    void press_escape();

private:
    void settle();

    ScratchDir dir_;
    std::string socket_;
    Environment env_;
    pid_t bus_ = -1;
    std::unique_ptr<Process> helper_;
    std::unique_ptr<CallWatch> picker_asked_;
};
