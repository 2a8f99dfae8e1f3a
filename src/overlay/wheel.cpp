#include "overlay/wheel.hpp"

#include <algorithm>

namespace {

// More clicks, or scrolling, in a frame than any wheel turns: the magnifier
// has four steps.
constexpr int most_clicks = 1000;
constexpr double most_scrolling = most_clicks * finger_step;

}  // namespace

void add_scrolling(Scrolled& frame, double value)
{
    frame.value = std::clamp(frame.value + value, -most_scrolling, most_scrolling);
}

void add_clicks(Scrolled& frame, int clicks)
{
    frame.discrete = std::clamp(frame.discrete + std::clamp(clicks, -most_clicks, most_clicks), -most_clicks,
                                most_clicks);
    frame.has_discrete = true;
}

int wheel_steps(const Scrolled& frame, double& carried)
{
    if (frame.has_discrete) {
        carried = 0;
        return -frame.discrete;
    }
    const double step = frame.continuous ? finger_step : wheel_step;
    carried = std::clamp(carried + frame.value, -most_scrolling, most_scrolling);
    const int steps = static_cast<int>(carried / step);  // toward zero: the rest stays
    carried -= steps * step;
    return -steps;
}
