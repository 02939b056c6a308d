#include <windows.h>

#include <set>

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

int takeDueThreadTimers()
{
    // Each due timer gives one message and is due again a period later: the loop ends when the
    // queue holds no more, or when one comes round a second time.
    Sleep(4 * USER_TIMER_MINIMUM);
    std::set<WPARAM> seen;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) && seen.insert(msg.wParam).second)
    {
    }
    return int(seen.size());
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
