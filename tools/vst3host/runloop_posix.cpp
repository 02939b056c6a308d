#include "host.h"

namespace vh {

void RunLoop::pump()
{
    runTimers();
}

} // namespace vh
