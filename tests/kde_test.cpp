// pixla in a real KDE Plasma session: kwin_wayland on a virtual screen, the
// desktop portal and its KDE backend, kwin's own color picker, clicks and
// Escape through kwin's fake input; and the same portal and backend asking
// a stand-in for kwin's picker, on every release.
#include <gtest/gtest.h>

#include "desktop_picker.hpp"
#include "kde.hpp"

namespace {

template <Kde::Picker picker>
class KdeSuite : public ServerSuite {
protected:
    static void SetUpTestSuite() { start_servers([] { kde = std::make_unique<Kde>(picker); }); }
    static void TearDownTestSuite() { kde.reset(); }

    static inline std::unique_ptr<Kde> kde;
};

class KdePortal : public KdeSuite<Kde::Picker::kwin> {
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        // kwin 6 (Debian 13) composites with QPainter where there is no
        // render device, and then has no color picker: the portal cancels
        // every pick. KdePortalWithStandIn asks its backend there.
        if (!HasFatalFailure() && needs_picker() && debian_release() != "bookworm")
            GTEST_SKIP() << "kwin 6 has no color picker on a machine without a render device";
    }
    virtual bool needs_picker() const { return true; }
};

TEST_F(KdePortal, ThePickerGivesTheExactColorInHex) { expect_exact_picks(*kde); }

TEST_F(KdePortal, EscapeEndsPickingOrCancelsThePick) { expect_escape_ends_picking_or_cancels(*kde); }

class KdePortalWithoutPicks : public KdePortal {
    bool needs_picker() const override { return false; }
};

TEST_F(KdePortalWithoutPicks, CoordinatesAreRefused) { expect_coordinates_refused(*kde); }

// The release's own KDE backend turns kwin's answers, ARGB in one number or
// its error for Escape, into the portal's.
using KdePortalWithStandIn = KdeSuite<Kde::Picker::stand_in>;

TEST_F(KdePortalWithStandIn, ThePickerGivesTheExactColorInHex) { expect_exact_picks(*kde); }

TEST_F(KdePortalWithStandIn, EscapeEndsPickingOrCancelsThePick) { expect_escape_ends_picking_or_cancels(*kde); }

}  // namespace
