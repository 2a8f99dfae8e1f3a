// pixla in a Wayland session: on the rootless Xwayland that a headless
// weston runs for X clients, and on a rootful Xwayland inside it.
#include <gtest/gtest.h>

#include "pixla_binary.hpp"
#include "pixla_session.hpp"
#include "x11/startup.hpp"

namespace {

using namespace std::chrono_literals;

class WaylandSession : public ServerSuite {
protected:
    static void SetUpTestSuite() { start_servers([] { weston = std::make_unique<Weston>(); }); }
    static void TearDownTestSuite() { weston.reset(); }

    static inline std::unique_ptr<Weston> weston;
};

TEST_F(WaylandSession, RootlessXwaylandIsRefusedAtOnceWithoutAGrab)
{
    const auto result = run_pixla_without_grab(*weston, {}, 2s);
    EXPECT_EQ(result.err, unreadable_screen_line(weston->name()));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 1) << "-1 means it was still running after 2 s";

    // In the Wayland session, where the compositor has neither capture nor
    // a portal: the refusal names X's reason too.
    Environment session = weston->wayland_env();
    session["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
    const auto in_session = run_pixla_without_grab(*weston, with_env(session), 2s);
    const std::string x_line = unreadable_screen_line(weston->name());
    const auto reason_at = x_line.find(": ", x_line.find(" of ")) + 2;
    const std::string x_reason = x_line.substr(reason_at, x_line.find("; run pixla") - reason_at);
    EXPECT_TRUE(in_session.err.starts_with(
        "pixla: can't read the screen of " + *session["WAYLAND_DISPLAY"] + ": the session offers neither a readable X "
        "screen (" + x_reason + "), screen capture (the compositor has no layer shell, neither "
        "ext-image-copy-capture nor wlr-screencopy and no seat) nor a color picker (no D-Bus session bus: "))
        << in_session.err;
    EXPECT_EQ(in_session.status, 1) << "-1 means it was still running after 2 s";
}

TEST_F(WaylandSession, TheReadCheckPutsBackTheErrorHandlerItFound)
{
    // pixla keeps Xlib's default handler for every other request, so that a
    // server error later on still ends it with Xlib's message.
    const auto found = XSetErrorHandler(nullptr);
    XSetErrorHandler(found);
    Display* d = weston->display();
    EXPECT_EQ(screen_access(d, DefaultRootWindow(d)), ScreenAccess::unreadable);
    EXPECT_EQ(XSetErrorHandler(found), found);
}

TEST_F(WaylandSession, RootfulXwaylandIsReadAsAnyXServer)
{
    const XServer rootful{{"Xwayland", "-noreset"}, weston->wayland_env()};
    paint_root(rootful.display(), "rgb:12/34/56");
    auto pixla = start_pixla(rootful, {});
    click(rootful.display(), 10, 10);
    ASSERT_TRUE(pixla->finish());
    EXPECT_EQ(pixla->out(), "#123456\n");
    EXPECT_EQ(pixla->err(), "");
    EXPECT_EQ(pixla->status(), 0);
}

}  // namespace
