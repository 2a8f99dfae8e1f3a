// pixla in a real GNOME: headless gnome-shell with xdg-desktop-portal and
// its GNOME backend, the desktop's own color picker, clicks and keys through
// mutter's RemoteDesktop.
#include <gtest/gtest.h>

#include "desktop_picker.hpp"
#include "gnome.hpp"

namespace {

class GnomePortal : public ServerSuite {
protected:
    static void SetUpTestSuite()
    {
        start_servers([] {
            gnome = std::make_unique<Gnome>();
            gnome->paint_screen();
        });
    }
    static void TearDownTestSuite() { gnome.reset(); }

    static inline std::unique_ptr<Gnome> gnome;
};

TEST_F(GnomePortal, ThePickerGivesTheExactColorInHex) { expect_exact_picks(*gnome); }

TEST_F(GnomePortal, EscapeEndsPickingOrCancelsThePick) { expect_escape_ends_picking_or_cancels(*gnome); }

TEST_F(GnomePortal, CoordinatesAreRefused) { expect_coordinates_refused(*gnome); }

}  // namespace
