// A headless compositor other than sway, of the test's own: phoc, labwc
// (from Debian 13 on), cage (a kiosk without layer shell), or Mir given
// layer shell and ext-image-copy-capture but not wlr-screencopy, as COSMIC
// has them (forky). Each runs with its one output, HEADLESS-1 (unknown-1 on
// Mir); the pointer moves and clicks through the test kit's helper, which
// none of them needs a command of its own for.
#pragma once

#include "process.hpp"
#include "scratch.hpp"
#include "xvfb.hpp"

#include <memory>
#include <string>

class HeadlessCompositor {
public:
    enum class Kind { phoc, labwc, cage, mir };
    explicit HeadlessCompositor(Kind kind);
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // A client's environment: this compositor, and no X display.
    Environment client_env() const;
    const std::string& socket() const { return socket_; }
    // Its one output's name.
    const std::string& output() const { return output_; }
    // Starts the helper, which paints the output and holds the pointer, and
    // a keyboard for the seat.
    void start_helper();
    // Has the helper capture the output into the file, a binary PPM of its
    // physical pixels; false when none came in time.
    bool capture(const std::string& file);
    // The pointer to (x, y) of the output, in logical pixels.
    void move_pointer(double x, double y);
    // Presses and releases a button (1, 2, 3) where the pointer is.
    void click(unsigned button = 1);
    // Turns the wheel where the pointer is: steps up when negative.
    void scroll(int steps);
    // Waits until an overlay that maps over the helper's painting has taken
    // the pointer from it, moving the pointer where it is meanwhile.
    bool overlay_took_pointer();

    static constexpr int width = 1280;
    static constexpr int height = 720;

private:
    ScratchDir runtime_dir_;
    std::string socket_;
    std::string output_ = "HEADLESS-1";
    std::unique_ptr<Xvfb> x_server_;  // Mir's screen
    pid_t pid_ = -1;
    std::unique_ptr<Process> helper_;
    std::unique_ptr<Process> keyboard_;
    std::size_t helper_read_ = 0;
    double pointer_x_ = 0;
    double pointer_y_ = 0;
};
