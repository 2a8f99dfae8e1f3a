// The portal's request as pixla makes it, on a bus that cannot take it and
// on a connection to a stand-in portal that answers on another path than
// the token names, as frontends before 0.9 did.
#include <gtest/gtest.h>

#include "portal/request.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace {

struct BusFree {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusFree>;

TEST(AskForColor, ABusThatCannotTakeTheRequestIsToldAndLeavesNoSlot)
{
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    const Bus never_started{raw};
    Pick pick;
    pick.handle = "/org/freedesktop/portal/desktop/request/1_2/pixla1_1";
    EXPECT_EQ(ask_for_color(never_started.get(), "pixla1_1", pick), -ENOTCONN);
    EXPECT_FALSE(pick.subscribed);
    EXPECT_FALSE(pick.call);
}

// A connection of one end of a socket pair, as the client or as the server.
Bus peer(int fd, bool server)
{
    sd_bus* raw = nullptr;
    sd_id128_t id;
    if (sd_bus_new(&raw) < 0 || sd_bus_set_fd(raw, fd, fd) < 0 ||
        (server && (sd_id128_randomize(&id) < 0 || sd_bus_set_server(raw, 1, id) < 0)) || sd_bus_start(raw) < 0)
        return nullptr;
    return Bus{raw};
}

constexpr char elsewhere[] = "/org/freedesktop/portal/desktop/request/old/frontend";

// PickColor, answered with the request's path elsewhere, and the Response,
// a color, sent there once the reply is out.
int answer_elsewhere(sd_bus_message* call, void*, sd_bus_error*)
{
    sd_bus* bus = sd_bus_message_get_bus(call);
    if (const int failed = sd_bus_reply_method_return(call, "o", elsewhere); failed < 0)
        return failed;
    return sd_bus_emit_signal(bus, elsewhere, request_interface, "Response", "ua{sv}", 0u, 1, "color", "(ddd)", 1.0,
                              0.5, 0.0);
}

TEST(AskForColor, TheResponseIsFollowedToThePathThatTheReplyNames)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const Bus portal_side = peer(fds[0], true), pixla_side = peer(fds[1], false);
    ASSERT_TRUE(portal_side && pixla_side);
    sd_bus_slot* method = nullptr;
    ASSERT_GE(sd_bus_add_object(portal_side.get(), &method, portal_path, answer_elsewhere, nullptr), 0);
    const Slot serving{method};

    Pick pick;
    pick.handle = "/org/freedesktop/portal/desktop/request/1_2/pixla1_1";
    ASSERT_EQ(ask_for_color(pixla_side.get(), "pixla1_1", pick), 0);
    for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{3};
         !pick.response_came && std::chrono::steady_clock::now() < give_up;) {
        if (sd_bus_process(portal_side.get(), nullptr) < 0 || sd_bus_process(pixla_side.get(), nullptr) < 0)
            FAIL() << "a connection broke";
        sd_bus_wait(pixla_side.get(), 1000);
    }
    ASSERT_TRUE(pick.response_came) << "the Response on " << elsewhere << " was not followed";
    EXPECT_EQ(pick.handle, elsewhere);
    EXPECT_EQ(pick.error_name, "");
    ASSERT_TRUE(pick.color);
    EXPECT_EQ((*pick.color)[1], 0.5);
}

}  // namespace
