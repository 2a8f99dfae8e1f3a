// The portal's request as pixla makes it, on a bus that cannot take it: the
// failure is told, and nothing is left to free twice or to wait for.
#include <gtest/gtest.h>

#include "portal/request.hpp"

#include <cerrno>

namespace {

struct BusFree {
    void operator()(sd_bus* bus) const { sd_bus_unref(bus); }
};

TEST(AskForColor, ABusThatCannotTakeTheRequestIsToldAndLeavesNoSlot)
{
    sd_bus* raw = nullptr;
    ASSERT_GE(sd_bus_new(&raw), 0);
    const std::unique_ptr<sd_bus, BusFree> never_started{raw};
    Pick pick;
    pick.handle = "/org/freedesktop/portal/desktop/request/1_2/pixla1_1";
    Slot response, call;
    EXPECT_EQ(ask_for_color(never_started.get(), "pixla1_1", pick, response, call), -ENOTCONN);
    EXPECT_FALSE(response);
    EXPECT_FALSE(call);
}

}  // namespace
