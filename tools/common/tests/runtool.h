#pragma once
// Runs a built host tool as its own process, as a user's shell does, and collects its exit status and
// what it printed; and the raw files, folder listings and test signal those tests use. Shared by the
// tests that drive the tools from outside.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "random.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace toolrun {

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void spit(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

inline void writeRaw(const std::filesystem::path& path, const std::vector<float>& samples)
{
    spit(path, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
}

inline std::vector<float> readRaw(const std::filesystem::path& path)
{
    std::string bytes = slurp(path);
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The names in a folder, sorted.
inline std::vector<std::string> listing(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Decaying bursts of noise, float frames interleaved (the second channel at 0.7 times the first).
inline std::vector<float> bursts(size_t frames, int channels, uint32_t seed)
{
    std::vector<float> out(frames * size_t(channels));
    testsupport::Xorshift32 noise(seed);
    for (size_t i = 0; i < frames; ++i)
    {
        const double t = double(i % 4410) / 44100.0;
        const float s = float(noise.bipolarDouble() * 0.8 * std::exp(-t * 25.0));
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] = c == 0 ? s : s * 0.7f;
    }
    return out;
}

// Removes a file that another process may hold open: under wine, the desktop's process, which a tool
// starts as it opens its first window, can keep the tool's output files; such a file is left behind
// after a few seconds of trying.
inline void removeWhenFree(const std::filesystem::path& path)
{
#if defined(_WIN32)
    for (int tries = 0; tries < 50; ++tries)
    {
        std::error_code ec;
        if (std::filesystem::remove(path, ec) || !std::filesystem::exists(path, ec))
            return;
        Sleep(50);
    }
#else
    std::filesystem::remove(path);
#endif
}

// What a finished tool printed, from the files under `dir` that held it; the files are removed.
inline void collectOutput(Outcome& o, const std::filesystem::path& dir)
{
    const std::filesystem::path outFile = dir / "tool.stdout", errFile = dir / "tool.stderr";
    o.out = slurp(outFile);
    o.err = slurp(errFile);
    removeWhenFree(outFile);
    removeWhenFree(errFile);
}

#if !defined(_WIN32)
// A tool started as its own process and not yet waited for.
struct Started
{
    pid_t pid = -1;
    std::filesystem::path dir;
};

// How a tool is started beyond its arguments.
struct Launch
{
    // In bytes: every write past it fails (EFBIG), as a full disk does; -1 for none.
    long fileSizeLimit = -1;
    // With a file-size limit, whether SIGXFSZ keeps its default action (ending the process, as in a
    // shell under ulimit -f) instead of being ignored.
    bool fileSizeSignal = false;
    // In seconds: a tool that hangs is stopped with SIGALRM, so that a test fails rather than waits.
    unsigned timeLimit = 0;
    // Where the standard output goes instead of a file under the folder: a path such as /dev/full,
    // "closed" for none at all, or "reader gone" for a pipe whose reading end is closed.
    std::string standardOutput;
    // The user (and group) the tool runs as, from a test run as root; -1 for the test's own.
    int user = -1;
};

// Starts `tool` with `args`, its output in files under `dir`.
inline Started startTool(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& dir,
                         const Launch& launch)
{
    const std::filesystem::path outFile = dir / "tool.stdout", errFile = dir / "tool.stderr";
    std::vector<char*> argv;
    std::string program = tool;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The file that stands for the standard output when it goes elsewhere, so that a test reads it as
    // empty.
    if (!launch.standardOutput.empty())
        std::ofstream(outFile, std::ios::binary | std::ios::trunc);
    pid_t pid = fork();
    if (pid == 0)
    {
        int fo = launch.standardOutput.empty() ? ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                 : launch.standardOutput == "closed" || launch.standardOutput == "reader gone"
                     ? -1
                     : ::open(launch.standardOutput.c_str(), O_WRONLY);
        if (int ends[2]; launch.standardOutput == "reader gone" && ::pipe(ends) == 0)
        {
            ::close(ends[0]);
            fo = ends[1];
        }
        int fe = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fo >= 0)
            dup2(fo, 1);
        else
            close(1);
        dup2(fe, 2);
        if (fo > 2)
            close(fo);
        if (fe > 2)
            close(fe);
        // SIGPIPE at its default, as a user's shell starts a program (a test may ignore it).
        std::signal(SIGPIPE, SIG_DFL);
        // No core files from the signals a test sends.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (launch.fileSizeLimit >= 0)
        {
            std::signal(SIGXFSZ, launch.fileSizeSignal ? SIG_DFL : SIG_IGN); // ignored: a write past the limit fails with EFBIG
            rlimit limit{rlim_t(launch.fileSizeLimit), rlim_t(launch.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.timeLimit > 0)
            alarm(launch.timeLimit); // kept across exec
        if (launch.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(launch.user)) != 0
                                 || setuid(uid_t(launch.user)) != 0))
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return {pid, dir};
}

inline Started startTool(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& dir,
                         long fileSizeLimit = -1, unsigned timeLimit = 0)
{
    Launch launch;
    launch.fileSizeLimit = fileSizeLimit;
    launch.timeLimit = timeLimit;
    return startTool(tool, args, dir, launch);
}

// Waits for a started tool; its status is 128 + the signal's number when a signal ended it, as a
// shell reports it.
inline Outcome finishTool(const Started& started)
{
    Outcome o;
    int status = 0;
    waitpid(started.pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    collectOutput(o, started.dir);
    return o;
}
#endif

#if defined(_WIN32)
// Wine's own fault in starting a process, met now and then under many parallel starts: the program
// never ran.
constexpr DWORD wineStartFault = ERROR_INTERNAL_ERROR; // 1359
constexpr int startAttempts = 3;

// Calls `start` (true when a process started, else false with the system's last error set), again
// after wine's start-up fault, twice at most, as scripts/wine-run.sh does for the test programs; any
// other error, or the fault a third time, is final. On failure `error` holds the last error.
template <class Start>
bool startTrying(Start start, DWORD& error)
{
    for (int attempt = 1;; ++attempt)
    {
        if (start())
            return true;
        error = GetLastError();
        if (error != wineStartFault || attempt == startAttempts)
            return false;
        Sleep(100);
    }
}
#endif

// Runs `tool` with `args`, its output in files under `dir`. A file-size limit (in bytes, POSIX only)
// makes every write past it fail, as a full disk does; a time limit (in seconds) stops a tool that
// hangs (on Windows its status is then -1).
inline Outcome runTool(const std::string& tool, const std::vector<std::string>& args, const std::filesystem::path& dir,
                       long fileSizeLimit = -1, unsigned timeLimit = 0)
{
#if defined(_WIN32)
    (void)fileSizeLimit;
    const std::filesystem::path outFile = dir / "tool.stdout", errFile = dir / "tool.stderr";
    Outcome o;
    // The arguments are UTF-8 and reach the tool as its wide command line, as a shell passes them.
    auto wide = [](const std::string& text) {
        std::wstring w(text.size(), L'\0');
        w.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), w.data(), int(w.size()))));
        return w;
    };
    std::wstring line = L"\"" + wide(tool) + L"\"";
    for (const std::string& a : args)
        line += L" \"" + wide(a) + L"\"";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out = CreateFileW(outFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileW(errFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(L'\0');
    DWORD startError = 0;
    const bool started = startTrying(
        [&] {
            return CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)
                   != 0;
        },
        startError);
    if (started)
    {
        // A tool that outlives its time limit is ended, and its status is then -1.
        if (WaitForSingleObject(pi.hProcess, timeLimit > 0 ? DWORD(timeLimit) * 1000 : INFINITE) == WAIT_TIMEOUT)
        {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            o.status = -1;
        }
        else
        {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            o.status = int(code);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    collectOutput(o, dir);
    if (!started)
        o.err += "(the test could not start the tool: Windows error " + std::to_string(startError) + ")";
    return o;
#else
    return finishTool(startTool(tool, args, dir, fileSizeLimit, timeLimit));
#endif
}

} // namespace toolrun
