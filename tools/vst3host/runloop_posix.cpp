#include "host.h"

namespace vh {

// Timers registered with this loop run at once: nothing is late here.
void RunLoop::pump(const std::function<bool()>&)
{
    runTimers();
}

void dispatchThreadMessages() {}

int takeDueThreadTimers()
{
    return 0;
}

} // namespace vh
