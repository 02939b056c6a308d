#pragma once
// The widgets' animations ease exponentially: new = old * e + target * (1 - e), e = exp(-speed * dt)
// in double precision, rounded to float; the value is stored (and the caller redraws) only when it
// moved by more than 0.001.

#include <cmath>

namespace nemra {

// Returns whether value changed.
inline bool easeTowards(float& value, double target, double speed, double dt) noexcept
{
    const double e = std::exp(-speed * dt);
    const float next = static_cast<float>(value * e + target * (1.0 - e));
    if (!(std::fabs(next - value) > 0.001f))
        return false;
    value = next;
    return true;
}

} // namespace nemra
