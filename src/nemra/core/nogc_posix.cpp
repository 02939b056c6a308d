// Debug text and opening a web page, POSIX.

#include "nemra/core/nogc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nemra {

void debugLog(const char* text) noexcept
{
    if (text == nullptr)
        return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}

namespace {

char* copyOf(const char* text) noexcept
{
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy == nullptr)
        onOutOfMemory();
    std::memcpy(copy, text, n);
    return copy;
}

} // namespace

void browseNoGC(const char* address) noexcept
{
    // Everything the child needs is made before the fork: between fork and exec the child may call
    // nothing but exec and _exit (the host may have other threads holding the allocator's locks).
    char* url = copyOf(address != nullptr ? address : "");
    const char* browser = std::getenv("BROWSER");
    char* program = copyOf(browser != nullptr ? browser : "open");
    char* argv[3] = {program, url, nullptr};

    // Fork twice: the middle child exits at once and is reaped here, and the browser is adopted by
    // init, so no zombie is left behind per click and the host is not made to wait.
    const pid_t child = fork();
    if (child == 0)
    {
        const pid_t grandchild = fork();
        if (grandchild == 0)
        {
            execvp(program, argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    if (child > 0)
    {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }

    std::free(program);
    std::free(url);
}

} // namespace nemra
