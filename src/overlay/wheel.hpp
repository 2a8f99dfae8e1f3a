// The pointer's vertical scrolling as steps of the wheel, apart from the
// protocol: a wheel's clicks as it counts them, a touchpad's smooth
// scrolling a step for each stretch of it.
#pragma once

// A frame's scrolling, as wl_pointer sends it in one frame: its axis events
// (positive is down), and the discrete steps where the device has them.
struct Scrolled {
    double value = 0;
    int discrete = 0;
    bool has_discrete = false;
    bool continuous = false;  // a finger or a knob, which scrolls smoothly
};

// How far smooth scrolling goes for one step: a wheel's click is 15, a
// finger's scrolling about a pixel a unit.
inline constexpr double wheel_step = 15;
inline constexpr double finger_step = 50;

// An axis event's scrolling, and a discrete event's clicks, added to the
// frame's: no more than a screenful of either counts, so that a
// compositor's absurd numbers cannot overflow what they are added to.
void add_scrolling(Scrolled& frame, double value);
void add_clicks(Scrolled& frame, int clicks);

// Up the wheel positive, as the magnifier takes it: the frame's discrete
// steps where it has them, else what the scrolling so far (`carried`, kept
// between frames) makes whole steps of, the rest carried on.
int wheel_steps(const Scrolled& frame, double& carried);
