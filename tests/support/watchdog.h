#pragma once
// A test that could deadlock fails rather than hangs: the watchdog, started before the calls that might
// wait for each other for ever, ends the program with a message when they have not returned in time.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace testsupport {

class Watchdog
{
public:
    explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
        : _what(std::move(what)), _thread([this, limit] { watch(limit); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> g(_lock);
            _done = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> g(_lock);
        if (_wake.wait_for(g, limit, [this] { return _done; }))
            return;
        std::fprintf(stderr, "%s: deadlocked (not done after %d s)\n", _what.c_str(), int(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string _what;
    std::mutex _lock;
    std::condition_variable _wake;
    bool _done = false;
    std::thread _thread; // last: starts once the rest is made
};

} // namespace testsupport
