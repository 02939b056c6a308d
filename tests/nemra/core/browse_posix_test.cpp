// POSIX only: the Windows build opens addresses through the shell.
#if !defined(_WIN32)

#include "nemra/core/nogc.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A fake browser in a temporary folder: it waits for a "go" file (so the test can see that
// browseNoGC did not wait for it), then writes its argument count and arguments to "args".
class BrowseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::fflush(nullptr); // sanitizer runtimes flush stdio in a child's _exit; print nothing twice
        char pattern[] = "/tmp/nemra-browse-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        savedBrowser = getenvOr("BROWSER");
        savedPath = getenvOr("PATH");
        hadBrowser = std::getenv("BROWSER") != nullptr;
    }

    void TearDown() override
    {
        if (hadBrowser)
            setenv("BROWSER", savedBrowser.c_str(), 1);
        else
            unsetenv("BROWSER");
        setenv("PATH", savedPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    static std::string getenvOr(const char* name)
    {
        const char* v = std::getenv(name);
        return v != nullptr ? v : "";
    }

    std::string writeScript(const std::string& name)
    {
        const std::string path = dir + "/" + name;
        std::ofstream f(path);
        f << "#!/bin/sh\n"
             "d=\"$(dirname \"$0\")\"\n"
             "i=0\n"
             "while [ ! -e \"$d/go\" ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
             "{ printf '%s\\n' \"$#\" \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$d/args.tmp\"\n"
             "mv \"$d/args.tmp\" \"$d/args\"\n";
        f.close();
        chmod(path.c_str(), 0755);
        return path;
    }

    // Lets the fake browser go on and returns what it recorded (empty when it never ran).
    std::string release()
    {
        std::ofstream(dir + "/go").close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string argsPath = dir + "/args";
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::ifstream f(argsPath);
            if (f)
            {
                std::stringstream s;
                s << f.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return "";
    }

    // No child of this process is left, not even a zombie.
    static void expectNoChildLeft()
    {
        int status = 0;
        errno = 0;
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }

    std::string dir;
    std::string savedBrowser, savedPath;
    bool hadBrowser = false;
};

TEST_F(BrowseTest, StartsTheBrowserVariableWithTheAddressAndReturnsAtOnce)
{
    const std::string script = writeScript("fake-browser");
    setenv("BROWSER", script.c_str(), 1);
    const std::string address = "https://example.org/a b?c=1&d='x'";

    nemra::browseNoGC(address.c_str());
    expectNoChildLeft();
    EXPECT_FALSE(std::ifstream(dir + "/args")); // still waiting for "go": browseNoGC did not wait

    EXPECT_EQ(release(), "1\n" + script + "\n[" + address + "]\n");
    expectNoChildLeft();
}

TEST_F(BrowseTest, FallsBackToOpenOnThePathWithAnEmptyAddress)
{
    writeScript("open");
    unsetenv("BROWSER");
    setenv("PATH", (dir + ":" + savedPath).c_str(), 1);

    nemra::browseNoGC("");
    expectNoChildLeft();
    EXPECT_EQ(release(), "1\n" + dir + "/open\n[]\n"); // execvp found it first on the path
}

TEST_F(BrowseTest, NullAddressIsAnEmptyText)
{
    const std::string script = writeScript("fake-browser");
    setenv("BROWSER", script.c_str(), 1);
    nemra::browseNoGC(nullptr);
    EXPECT_EQ(release(), "1\n" + script + "\n[]\n");
    expectNoChildLeft();
}

TEST_F(BrowseTest, ABrowserThatCannotStartLeavesNothingBehind)
{
    setenv("BROWSER", (dir + "/no-such-browser").c_str(), 1);
    for (int i = 0; i < 3; ++i)
    {
        nemra::browseNoGC("https://example.org/");
        expectNoChildLeft();
    }
}

} // namespace

#endif
