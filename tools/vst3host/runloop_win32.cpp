#include <windows.h>

#include "host.h"

namespace vh {

void dispatchThreadMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The thread's message queue: timers a plug-in set on this thread are due after their period.
void RunLoop::pump(const std::function<bool()>& done)
{
    const DWORD until = GetTickCount() + (done ? 10000 : 40);
    do
    {
        Sleep(5);
        dispatchThreadMessages();
        if (done && done())
            break;
    } while (int32_t(until - GetTickCount()) > 0);
    runTimers();
}

} // namespace vh
