// A headless wlroots compositor other than sway, of the test's own: phoc
// (Debian 12 and 13), labwc (Debian 13) or cage (a kiosk without layer
// shell). Each runs with its one default output, HEADLESS-1; the pointer
// moves and clicks through the test kit's helper, which none of them needs
// a command of its own for.
#pragma once

#include "process.hpp"
#include "scratch.hpp"

#include <memory>
#include <string>

class HeadlessCompositor {
public:
    enum class Kind { phoc, labwc, cage };
    explicit HeadlessCompositor(Kind kind);
    ~HeadlessCompositor();
    HeadlessCompositor(const HeadlessCompositor&) = delete;
    HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

    // A client's environment: this compositor, and no X display.
    Environment client_env() const;
    const std::string& socket() const { return socket_; }
    // Starts the helper, which paints HEADLESS-1 and holds the pointer.
    void start_helper();
    // The pointer to (x, y) of HEADLESS-1, in logical pixels.
    void move_pointer(double x, double y);
    // Presses and releases a button (1, 2, 3) where the pointer is.
    void click(unsigned button = 1);
    // Waits until an overlay that maps over the helper's painting has taken
    // the pointer from it, moving the pointer where it is meanwhile.
    bool overlay_took_pointer();

    static constexpr int width = 1280;
    static constexpr int height = 720;

private:
    ScratchDir runtime_dir_;
    std::string socket_;
    pid_t pid_ = -1;
    std::unique_ptr<Process> helper_;
    std::size_t helper_read_ = 0;
    double pointer_x_ = 0;
    double pointer_y_ = 0;
};
