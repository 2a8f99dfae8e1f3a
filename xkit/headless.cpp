#include "headless.hpp"

#include "helper_input.hpp"
#include "sway.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// phoc and cage run as nobody; labwc runs as root.
constexpr uid_t unprivileged = 65534;

}  // namespace

HeadlessCompositor::HeadlessCompositor(Kind kind)
{
    const std::string folder = runtime_dir_.path().string();
    const bool as_nobody = kind != Kind::labwc && kind != Kind::mir && geteuid() == 0;
    if (as_nobody && chown(folder.c_str(), unprivileged, unprivileged) != 0)
        throw std::runtime_error("cannot give the compositor its runtime folder");
    std::vector<std::string> command{"setpriv", "--pdeathsig", "TERM"};
    if (as_nobody)
        command.insert(command.end(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    // A clean environment: nothing of the test's display or session.
    command.insert(command.end(), {"env", "-i", "PATH=/usr/bin:/bin", "HOME=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                   "XDG_CONFIG_HOME=" + folder, "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                   "WLR_RENDERER=pixman"});
    switch (kind) {
    case Kind::phoc:
        runtime_dir_.write("phoc.ini", "[output:HEADLESS-1]\nmode = " + std::to_string(width) + "x" +
                                           std::to_string(height) + "\n");
        command.insert(command.end(), {"phoc", "-C", folder + "/phoc.ini"});
        break;
    case Kind::labwc: command.push_back("labwc"); break;
    case Kind::cage: command.insert(command.end(), {"cage", "--", "sleep", "3600"}); break;
    case Kind::mir:
        // Mir's kiosk, whose splash would cover the screen for a while at
        // first, showing on a private X server: Mir's virtual outputs show
        // a client's new buffers only now and then.
        x_server_ = std::make_unique<Xvfb>("1280x720x24");
        output_ = "unknown-1";
        command.insert(command.end(),
                       {"DISPLAY=" + x_server_->name(), "miral-kiosk", "--show-splash=false",
                        "--platform-display-libs=mir:x11",
                        "--x11-output=" + std::to_string(width) + "x" + std::to_string(height),
                        "--console-provider=none",
                        "--add-wayland-extensions=zwlr_layer_shell_v1:ext_image_copy_capture_manager_v1:"
                        "ext_output_image_capture_source_manager_v1:zwlr_virtual_pointer_manager_v1:"
                        "zwp_virtual_keyboard_manager_v1"});
        break;
    }
    // A group of its own: cage's program outlives cage otherwise.
    pid_ = start_server(command, {}, folder + "/compositor.log", -1, 0);
    for (int waited = 0; socket_.empty(); waited += 10) {
        if (waited >= 20000) {
            stop_process_group(pid_);
            std::ifstream log{runtime_dir_.path() / "compositor.log"};
            constexpr const char* names[] = {"phoc", "labwc", "cage", "Mir"};
            throw std::runtime_error(std::string{names[static_cast<int>(kind)]} + " did not start; it logged:\n" +
                                     std::string{std::istreambuf_iterator<char>{log}, {}});
        }
        std::this_thread::sleep_for(10ms);
        socket_ = runtime_dir_.find("wayland-", ".lock");
    }
}

HeadlessCompositor::~HeadlessCompositor()
{
    keyboard_.reset();
    helper_.reset();
    stop_process_group(pid_);
}

Environment HeadlessCompositor::client_env() const { return {{"WAYLAND_DISPLAY", socket_}, {"DISPLAY", std::nullopt}}; }

void HeadlessCompositor::start_helper()
{
    ProcessOptions options = with_env(client_env());
    options.stdin_pipe = true;
    helper_ = std::make_unique<Process>(std::vector<std::string>{WAYLAND_HELPER}, options);
    if (!helper_->wait_for_line("painted " + output_, helper_read_, 20s))
        throw std::runtime_error("the helper did not paint " + output_ + ": " + helper_->err());
    keyboard_ = hold_a_keyboard(client_env());
}

bool HeadlessCompositor::capture(const std::string& file)
{
    helper_->write_stdin("capture " + output_ + " " + file + "\n");
    return helper_->wait_for_line("captured " + output_, helper_read_);
}

void HeadlessCompositor::move_pointer(double x, double y)
{
    pointer_x_ = x;
    pointer_y_ = y;
    helper_move(*helper_, x, y, width, height);
}

void HeadlessCompositor::click(unsigned button) { helper_click(*helper_, button); }

void HeadlessCompositor::scroll(int steps) { helper_->write_stdin("scroll " + std::to_string(steps) + "\n"); }

bool HeadlessCompositor::overlay_took_pointer()
{
    for (const auto give_up = std::chrono::steady_clock::now() + due_time; std::chrono::steady_clock::now() < give_up;
         move_pointer(pointer_x_, pointer_y_))
        if (helper_->wait_for_line("left " + output_, helper_read_, 20ms))
            return true;
    return false;
}
