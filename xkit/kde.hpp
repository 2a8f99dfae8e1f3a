// A real KDE Plasma compositor of the test's own: kwin_wayland on a virtual
// screen, on a private session bus that activates the desktop portal and
// its KDE backend as a session does, with clicks and keys through kwin's
// fake input, which the test kit's helper holds. Where kwin has no color
// picker, the test kit's stand-in answers for it.
#pragma once

#include "desktop.hpp"
#include "process.hpp"
#include "scratch.hpp"

#include <memory>
#include <string>

class Kde {
public:
    // Whose color picker the portal's KDE backend asks: kwin's own, or the
    // stand-in, which answers a click with the color that kwin's would give.
    enum class Picker { kwin, stand_in };
    // Starts kwin on a screen of 1024x768 and covers it with the helper's
    // window, painted with painted_color() as number 0. With the stand-in,
    // kwin is on a bus of its own, and the stand-in owns kwin's name on the
    // portal's.
    explicit Kde(Picker picker = Picker::kwin);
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
    void settle(Picker picker);

    ScratchDir dir_;
    std::string socket_;
    Environment env_;
    pid_t bus_ = -1;
    std::unique_ptr<Process> helper_;
    std::unique_ptr<Process> stand_in_;
    std::unique_ptr<CallWatch> picker_asked_;
};
