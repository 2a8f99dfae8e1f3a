// The keys that pick without a steady hand, wherever pixla holds the
// keyboard: each arrow moves the point picked by a pixel, Return (or the
// keypad's Enter) and space pick there as button 1 does, Escape ends as
// button 3 does. By keysym, which X and xkbcommon number alike, so that
// every layout works; every other key does nothing.
#pragma once

#include <cstdint>

enum class KeyAction { none, left, right, up, down, pick, end };

KeyAction key_action(std::uint32_t keysym);

// How far an arrow moves the point, in pixels across and down; (0, 0) for
// any other action.
struct Step {
    int dx;
    int dy;
};
Step step_of(KeyAction action);
