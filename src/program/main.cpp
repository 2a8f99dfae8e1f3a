// pixla: takes the pointer with a crosshair cursor and prints the color of
// each pixel clicked with button 1, until button 3 (or after one color), in
// an X session or in a Wayland one.
#include "core/color_output.hpp"
#include "core/session.hpp"
#include "core/visible_text.hpp"
#include "program/connect_watch.hpp"
#include "program/options.hpp"
#include "program/session_module.hpp"
#include "program/wayland_claim.hpp"

#include <err.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

const char* prog_name;
const char* const version = PIXLA_VERSION;

namespace {

void show_usage()
{
    std::printf("pixla %s - grabs color from the screen & dumps it to stdout.\n"
                "\n"
                "Usage: %s [-d display] [-r filename] [-vENh]\n"
                "    -d host        display to use\n"
                "    -v             show also XY coordinates\n"
                "    -E             don't exit after grab\n"
                "    -N             don't put newline at the end\n"
                "    -r filename    use alternate rgb.txt file\n"
                "    -h             this help\n",
                version, prog_name);
}

[[noreturn]] void usage_and_exit(int status)
{
    show_usage();
    if (!output_written())
        err(1, "can't write to standard output");
    std::exit(status);
}

// getopt's own complaint, in its words, with the program's name and the
// option character escaped.
void complain_about_option(const char* invoked_as, const char* complaint)
{
    std::fprintf(stderr, "%s: %s -- '%s'\n", visible(invoked_as).c_str(), complaint,
                 visible(std::string(1, static_cast<char>(optopt))).c_str());
}

// Launchers sometimes start programs with a standard descriptor closed. Each
// one closed is opened on /dev/null, read-only so that writes to it still
// fail, before a connection to a display could take its number.
void open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) != fd)
            err(1, "can't open /dev/null");
}

bool is_set(const char* value) { return value && *value; }

// One pixla picks on a display at a time: a held hotkey starts pixla again
// with every key repeat, and only the first picks.
[[noreturn]] void refuse_as_already_picking(const char* shown_display)
{
    errx(1, "can't grab on %s the mouse: another pixla is already picking", shown_display);
}

// A kind of session, and what the session lacks where it declines.
struct SessionKind {
    const char* module;
    const char* offering;  // what the refusal says the session offers not
};
constexpr SessionKind x11{"pixla-x11.so", "a readable X screen"};
constexpr SessionKind overlay{"pixla-overlay.so", "screen capture"};
constexpr SessionKind portal{"pixla-portal.so", "a color picker"};

struct Declined {
    const SessionKind* kind;
    std::string why;
};

// Picks through the kind of session on the request's display; returns only
// when that session cannot pick there, with why.
Declined try_session(const SessionKind& kind, const PickRequest& request)
{
    char why_not[256] = "";
    const int answer = load_session(kind.module)(&request, why_not, sizeof why_not);
    if (answer == session_already_picking)
        refuse_as_already_picking(request.shown_display);
    if (answer != session_not_here)
        std::exit(answer);
    return {&kind, why_not};
}

// The line for a session where no kind of session could pick: "neither A
// (why) nor B (why)", or "neither A (why), B (why) nor C (why)".
[[noreturn]] void refuse(const char* shown_display, const std::vector<Declined>& declined)
{
    std::string lacks;
    for (std::size_t i = 0; i < declined.size(); ++i) {
        lacks += i == 0 ? "" : i + 1 == declined.size() ? " nor " : ", ";
        lacks += std::string{declined[i].kind->offering} + " (" + declined[i].why + ")";
    }
    errx(1, "can't read the screen of %s: the session offers neither %s", shown_display, lacks.c_str());
}

}  // namespace

int main(int argc, char* argv[])
{
    open_standard_descriptors();
    // err() and warn() begin every diagnostic with this name.
    std::string shown_short_name = visible(program_invocation_short_name);
    program_invocation_short_name = shown_short_name.data();
    PickRequest request{.display_name = std::getenv("DISPLAY"),
                        .shown_display = nullptr,
                        .exit_after_grab = true,
                        .show_xy = false,
                        .add_newline = true,
                        .rgb_file = nullptr,
                        .connects = &connect_watch,
                        .others_follow = false};
    prog_name = argv[0];
    bool display_given = false;

    for (int option; (option = getopt(argc, argv, pixla_options)) != -1;) {
        switch (option) {
        case 'd':
            request.display_name = optarg;
            display_given = true;
            break;
        case 'v': request.show_xy = true; break;
        case 'E': request.exit_after_grab = false; break;
        case 'N': request.add_newline = false; break;
        case 'r': request.rgb_file = optarg; break;
        case 'h': usage_and_exit(0);
        case ':': complain_about_option(argv[0], "option requires an argument"); usage_and_exit(1);
        default: complain_about_option(argv[0], "invalid option"); usage_and_exit(1);
        }
    }

    // The kinds of session, in the order tried. X wherever it works as it
    // always has: -d names an X display, and so does DISPLAY. Only a Wayland
    // session's X server that lets no client read the screen sends pixla on
    // to the compositor: through an overlay and screen capture where it has
    // layer shell and a capture protocol (sway, labwc, Mir, COSMIC), else
    // through the desktop portal (GNOME, KDE).
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const bool in_wayland = is_set(wayland_display) && !display_given;
    std::vector<Declined> declined;
    if (!in_wayland || is_set(request.display_name)) {
        // "(null)" when neither -d nor DISPLAY gave a name.
        const std::string shown_x = request.display_name ? visible(request.display_name) : "(null)";
        request.shown_display = shown_x.c_str();
        request.others_follow = in_wayland;
        declined.push_back(try_session(x11, request));
        if (!in_wayland)
            errx(1, "can't read the screen of %s: %s; run pixla in an X11 session", shown_x.c_str(),
                 declined.back().why.c_str());
    }
    const std::string shown_wayland = visible(wayland_display);
    request.display_name = wayland_display;
    request.shown_display = shown_wayland.c_str();
    std::optional<UniqueFd> claim{std::in_place};
    if (const auto socket = wayland_socket_path(wayland_display))
        claim = claim_wayland_display(*socket);
    if (!claim)
        refuse_as_already_picking(request.shown_display);
    request.others_follow = true;
    declined.push_back(try_session(overlay, request));
    request.others_follow = false;
    declined.push_back(try_session(portal, request));
    refuse(request.shown_display, declined);
}
