#include "core/keys.hpp"

namespace {

// The keysyms, as <X11/keysymdef.h> and <xkbcommon/xkbcommon-keysyms.h>
// number them.
constexpr std::uint32_t space = 0x0020, keypad_enter = 0xff8d, return_key = 0xff0d, escape = 0xff1b;
constexpr std::uint32_t left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54;
constexpr std::uint32_t keypad_left = 0xff96, keypad_up = 0xff97, keypad_right = 0xff98, keypad_down = 0xff99;

}  // namespace

KeyAction key_action(std::uint32_t keysym)
{
    switch (keysym) {
    case left:
    case keypad_left: return KeyAction::left;
    case right:
    case keypad_right: return KeyAction::right;
    case up:
    case keypad_up: return KeyAction::up;
    case down:
    case keypad_down: return KeyAction::down;
    case return_key:
    case keypad_enter:
    case space: return KeyAction::pick;
    case escape: return KeyAction::end;
    default: return KeyAction::none;
    }
}

Step step_of(KeyAction action)
{
    switch (action) {
    case KeyAction::left: return {-1, 0};
    case KeyAction::right: return {1, 0};
    case KeyAction::up: return {0, -1};
    case KeyAction::down: return {0, 1};
    default: return {0, 0};
    }
}
