// pixla in a real KDE Plasma session: kwin_wayland on a virtual screen, the
// desktop portal and its KDE backend, kwin's own color picker, clicks and
// Escape through kwin's fake input.
#include "kde.hpp"
#include "painted_gradient.hpp"
#include "pixla_binary.hpp"
#include "pixla_session.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

std::string painted(int x, int y)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06x", painted_color(0, x, y));
    return hex;
}

// kwin 6 (Debian 13) composites with QPainter where there is no render
// device, and then has no color picker: the portal cancels every pick.
bool kwin_can_pick()
{
    std::ifstream release{"/etc/os-release"};
    return std::string{std::istreambuf_iterator<char>{release}, {}}.find("VERSION_ID=\"12\"") != std::string::npos;
}

class KdePortal : public ServerSuite {
protected:
    static void SetUpTestSuite() { start_servers([] { kde = std::make_unique<Kde>(); }); }
    static void TearDownTestSuite() { kde.reset(); }

    void SetUp() override
    {
        ServerSuite::SetUp();
        if (!HasFatalFailure() && needs_picker() && !kwin_can_pick())
            GTEST_SKIP() << "kwin 6 has no color picker on a machine without a render device";
    }
    virtual bool needs_picker() const { return true; }

    static std::unique_ptr<Process> start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), pixla);
        return std::make_unique<Process>(args, with_env(kde->client_env()));
    }
    static bool escape_ends(Process& pixla)
    {
        return press_until_ended(pixla, [] { kde->press_escape(); });
    }

    static inline std::unique_ptr<Kde> kde;
};

TEST_F(KdePortal, ThePickerGivesTheExactColorInHex)
{
    for (const auto& [x, y] : {std::pair{500, 400}, {0, 0}, {1023, 767}, {301, 702}}) {
        auto pixla_run = start();
        ASSERT_TRUE(kde->picker_shown()) << pixla_run->err();
        kde->click(x, y);
        ASSERT_TRUE(pixla_run->finish(10s));
        EXPECT_EQ(pixla_run->out(), painted(x, y) + "\n") << x << "x" << y;
        EXPECT_EQ(pixla_run->err(), "");
        EXPECT_EQ(pixla_run->status(), 0);
    }
}

TEST_F(KdePortal, EscapeEndsPickingOrCancelsThePick)
{
    auto picking = start({"-E", "-N"});
    ASSERT_TRUE(kde->picker_shown()) << picking->err();
    kde->click(200, 300);
    ASSERT_TRUE(kde->picker_shown()) << "no second pick was asked for";
    ASSERT_TRUE(escape_ends(*picking));
    EXPECT_EQ(picking->out(), painted(200, 300));
    EXPECT_EQ(picking->status(), 0);

    auto cancelled = start();
    ASSERT_TRUE(kde->picker_shown()) << cancelled->err();
    ASSERT_TRUE(escape_ends(*cancelled));
    EXPECT_EQ(cancelled->out(), "");
    EXPECT_EQ(cancelled->err(), "");
    EXPECT_EQ(cancelled->status(), 0);
}

class KdePortalWithoutPicks : public KdePortal {
    bool needs_picker() const override { return false; }
};

TEST_F(KdePortalWithoutPicks, CoordinatesAreRefused)
{
    const auto refused = run_process({pixla, "-v"}, with_env(kde->client_env()), 5s);
    EXPECT_EQ(refused.err, "pixla: can't print coordinates on " + kde->socket() +
                               ": this session's color picker gives none\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.status, 1);
}

}  // namespace
