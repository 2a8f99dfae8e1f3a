#include "overlay/wheel.hpp"

int wheel_steps(const Scrolled& frame, double& carried)
{
    if (frame.has_discrete) {
        carried = 0;
        return -frame.discrete;
    }
    const double step = frame.continuous ? finger_step : wheel_step;
    carried += frame.value;
    const int steps = static_cast<int>(carried / step);  // toward zero: the rest stays
    carried -= steps * step;
    return -steps;
}
