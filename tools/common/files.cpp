#include "hosttool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>

#include "hosttool_win32.h"
#else
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace hosttool {

namespace {

#if defined(_WIN32)
using win32::widePath;
using StatInfo = struct _stati64;
int statPath(const std::string& path, StatInfo& st) { return _wstati64(widePath(path).c_str(), &st); }
int openFile(const std::string& path, int flags) { return ::_wopen(widePath(path).c_str(), flags); }
int writeSome(int fd, const void* data, size_t size) { return win32::writeSome(fd, data, unsigned(size)); }
int readSome(int fd, void* data, size_t size) { return _read(fd, data, unsigned(size)); }
int closeFile(int fd) { return _close(fd); }
int syncFile(int fd) { return _commit(fd); }
bool seekTo(int fd, uint64_t offset) { return _lseeki64(fd, int64_t(offset), SEEK_SET) >= 0; }
constexpr int binaryFlag = _O_BINARY;
#else
using StatInfo = struct stat;
int statPath(const std::string& path, StatInfo& st) { return ::stat(path.c_str(), &st); }
int openFile(const std::string& path, int flags) { return ::open(path.c_str(), flags); }
ssize_t writeSome(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
ssize_t readSome(int fd, void* data, size_t size) { return ::read(fd, data, size); }
int closeFile(int fd) { return ::close(fd); }
int syncFile(int fd) { return ::fsync(fd); }
bool seekTo(int fd, uint64_t offset) { return ::lseek(fd, off_t(offset), SEEK_SET) >= 0; }
constexpr int binaryFlag = 0;
#endif

std::string reason(int code) { return std::strerror(code); }

bool isFolder(const std::string& path)
{
    StatInfo st{};
    return statPath(path, st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest file name the folders we write into take: 255 bytes (NAME_MAX of the common POSIX
// file systems), and on Windows 255 UTF-16 units (NTFS).
constexpr size_t nameLimit = 255;

// The length of a UTF-8 name as the file system counts it: bytes, or on Windows UTF-16 units (a
// character beyond the basic plane takes two).
size_t nameLength(const std::string& name)
{
#if defined(_WIN32)
    return win32::widened(name).size();
#else
    return name.size();
#endif
}

// The temporary file's name for a target named `name`: a dot, the name, then `suffix`, with the name
// cut between two characters so that the whole stays within the limit even when the target's own
// name uses all of it. It fits in 255 bytes of UTF-8 as well as in 255 UTF-16 units, so that a
// Windows program run on a POSIX file system makes it too.
std::string temporaryName(const std::string& name, const std::string& suffix)
{
    std::string cut = name.substr(0, std::min(name.size(), nameLimit - 1 - suffix.size()));
    // Not inside a character: drop a lead byte whose continuation bytes were cut off.
    size_t start = cut.size();
    while (start > 0 && (static_cast<unsigned char>(cut[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0 && static_cast<unsigned char>(cut[start - 1]) >= 0xC0)
    {
        const unsigned char lead = static_cast<unsigned char>(cut[start - 1]);
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (cut.size() - (start - 1) < length)
            cut.resize(start - 1);
    }
    // A byte of UTF-8 never makes more than one UTF-16 unit, so the cut fits both counts.
    return "." + cut + suffix;
}

#if !defined(_WIN32)
// The links a path is followed through before the chain counts as a loop (the system's own limit).
constexpr int linkHops = 40;

enum class Hop
{
    notALink, // the path ends the chain
    followed, // `path` is now where the link pointed
    broken,   // the link could not be read
};

// Follows one symbolic link: where `path` points, taken from the link's folder when relative.
Hop followLink(std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return Hop::notALink;
    std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n <= 0 || size_t(n) >= text.size())
        return Hop::broken;
    const std::string to(text.data(), size_t(n));
    path = to[0] == '/' || path.find('/') == std::string::npos ? to : folderOf(path) + "/" + to;
    return Hop::followed;
}

// Where a chain of symbolic links ends: the path a write through `path` reaches, which need not
// exist yet. False (with the reason) when the chain is too long to follow.
bool followLinks(std::string& path, std::string& error)
{
    for (int hops = 0; hops < linkHops; ++hops)
    {
        const Hop hop = followLink(path);
        if (hop == Hop::notALink)
            return true;
        if (hop == Hop::broken)
            break;
    }
    error = "cannot write " + path + ": " + std::strerror(ELOOP);
    return false;
}
#endif

// What a path names, as a key that every spelling of the same file shares: the file's device and
// number where it exists, else its folder's and its own name (where a write through the path would
// make it, links followed), else the normalised absolute path. Empty for a character device, which
// holds nothing to lose and may well be named twice (/dev/null).
#if defined(_WIN32)
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The volume and file index of an existing file or folder; false when there is none. Opening with no
// access rights reads nothing, and a device answers as one.
bool windowsFileKey(const std::string& path, std::string& key, bool& device)
{
    HANDLE h = CreateFileW(widePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    device = GetFileType(h) == FILE_TYPE_CHAR;
    CloseHandle(h);
    key = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":"
          + std::to_string(info.nFileIndexLow);
    return ok || device;
}

std::string identityOf(const std::string& path)
{
    std::string key;
    bool device = false;
    if (windowsFileKey(path, key, device))
        return device ? "" : "file " + key;
    // Windows file names do not tell case apart.
    if (windowsFileKey(folderOf(path), key, device))
        return "name " + key + "/" + lowerAscii(nameOf(path));
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(win32::widened(path), ec);
    return "path " + lowerAscii(win32::narrowed(absolute.lexically_normal().wstring()));
}
#else
std::string identityOf(const std::string& path)
{
    std::string reached = path, ignored;
    followLinks(reached, ignored);
    struct stat st{};
    if (::stat(reached.c_str(), &st) == 0)
        return S_ISCHR(st.st_mode) ? "" : "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (::stat(folderOf(reached).c_str(), &st) == 0)
        return "name " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + nameOf(reached);
    std::error_code ec;
    return "path " + std::filesystem::absolute(reached, ec).lexically_normal().string();
}
#endif

#if !defined(_WIN32)
// The temporary files that a stopping signal removes, each by its folder's descriptor and its name
// there, so that a folder moved or renamed meanwhile still loses it. A place is filled before it is
// armed, and the handler takes an armed place for good, so it never reads a name being written; it
// only unlinks and raises, both safe in a handler.
constexpr int placeFree = 0, placeFilling = 1, placeArmed = 2, placeTaken = 3;
struct WatchedFile
{
    std::atomic<int> state{placeFree};
    int folder = -1;
    char name[nameLimit + 1];
};
WatchedFile watched[32];

// Every signal whose default action ends the process, from the keyboard's (INT, QUIT) and the
// system's (TERM, HUP, ALRM, XCPU...) to a crash's (SEGV, BUS, ABRT...): whichever ends the tool, no
// temporary file is left. SIGXFSZ is not among them: a tool ignores it, so that a write past the
// file-size limit fails as an ordinary write error (toolMain).
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                       SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS
#if defined(SIGSTKFLT)
                       , SIGSTKFLT
#endif
#if defined(SIGPOLL)
                       , SIGPOLL
#endif
#if defined(SIGPWR)
                       , SIGPWR
#endif
         })
        sigaddset(&set, signal);
#if defined(SIGRTMIN)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&set, signal);
#endif
    return set;
}

void removeWatchedAndStop(int signal)
{
    for (WatchedFile& w : watched)
    {
        int armed = placeArmed;
        if (w.state.compare_exchange_strong(armed, placeTaken))
            ::unlinkat(w.folder, w.name, 0);
    }
    // The handler was installed to reset itself: the signal now ends the process as it would have
    // (a fault's signal comes again from the same instruction when the handler returns).
    ::raise(signal);
}

void installRemover()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const sigset_t stops = stopSignals();
        for (int signal = 1; signal < NSIG; ++signal)
        {
            if (sigismember(&stops, signal) != 1)
                continue;
            struct sigaction before{};
            if (::sigaction(signal, nullptr, &before) != 0 || (before.sa_flags & SA_SIGINFO) != 0
                || before.sa_handler != SIG_DFL)
                continue; // ignored, or handled by someone else
            struct sigaction remover{};
            remover.sa_handler = removeWatchedAndStop;
            remover.sa_mask = stops;
            // On a stack of its own: a crash by stack overflow leaves no room on the thread's own.
            remover.sa_flags = SA_RESETHAND | SA_ONSTACK;
            ::sigaction(signal, &remover, nullptr);
        }
    });
}

// A stack for signal handlers, given to the thread that makes it unless the thread has one (a
// sanitizer's runtime may have set its own); taken back before its memory goes with the thread.
class SignalStack
{
public:
    SignalStack()
    {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return;
        _memory = std::make_unique<char[]>(size);
        stack_t ours{};
        ours.ss_sp = _memory.get();
        ours.ss_size = size;
        if (::sigaltstack(&ours, nullptr) != 0)
            _memory.reset();
    }
    ~SignalStack()
    {
        if (_memory == nullptr)
            return;
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        ::sigaltstack(&none, nullptr);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    static constexpr size_t size = 64 * 1024;
    std::unique_ptr<char[]> _memory;
};

// Makes the signals that end the process remove the watched files, on a stack of their own for the
// calling thread; before a temporary file is made, so that no crash on the way finds it unwatched.
void readyRemover()
{
    installRemover();
    thread_local const SignalStack signalStack;
}

// The place of the file `name` in the folder open as `folder` among the watched files; -1 when none
// is free (the file is then left behind by a signal).
int watch(int folder, const std::string& name)
{
    if (name.size() >= sizeof(WatchedFile::name))
        return -1;
    for (int i = 0; i < int(std::size(watched)); ++i)
    {
        int free = placeFree;
        if (watched[i].state.compare_exchange_strong(free, placeFilling))
        {
            watched[i].folder = folder;
            std::memcpy(watched[i].name, name.c_str(), name.size() + 1);
            watched[i].state.store(placeArmed);
            return i;
        }
    }
    return -1;
}

void unwatch(int place)
{
    if (place < 0)
        return;
    int armed = placeArmed;
    watched[place].state.compare_exchange_strong(armed, placeFree);
}

// Holds the stopping signals back on this thread while a temporary file is made and watched.
class StopSignalsHeld
{
public:
    StopSignalsHeld()
    {
        const sigset_t stops = stopSignals();
        pthread_sigmask(SIG_BLOCK, &stops, &_before);
    }
    ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &_before, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t _before;
};

// The files a command writes to the standard output, and the descriptor that still leads there once
// the tool's reports were moved to the standard error.
std::vector<std::string> dataOnStandardOutput;
int standardOutputCopy = -1;

int standardOutputFor(const std::string& target)
{
    return std::find(dataOnStandardOutput.begin(), dataOnStandardOutput.end(), target) != dataOnStandardOutput.end()
               ? standardOutputCopy
               : -1;
}

// Whether `path`, or a link on the way from it, is one of the names of the standard output itself.
bool namesStandardOutput(std::string path)
{
    for (int hops = 0; hops < linkHops; ++hops)
    {
        if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1"
            || path == "/proc/" + std::to_string(::getpid()) + "/fd/1")
            return true;
        if (followLink(path) != Hop::followed)
            return false;
    }
    return false;
}
// Whether what is written through `fd` can be written out of order from the position it starts at:
// not a pipe nor a terminal, not opened for appending (every write would land at the end), and at
// its start (a standard output a shell wrote to before keeps that).
bool descriptorSeeksFromStart(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) == 0 && ::lseek(fd, 0, SEEK_CUR) == 0;
}
#else
using win32::unwatch;
#endif

// The mode a new file gets: 0666 less the process's umask.
unsigned newFileMode()
{
#if defined(_WIN32)
    return 0666;
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~unsigned(mask);
#endif
}

#if !defined(_WIN32)
// Six letters or digits that no other call in this process, and hardly another process, gives.
std::string uniqueLetters()
{
    static std::atomic<uint64_t> calls{0};
    uint64_t x = (uint64_t(::getpid()) << 32) ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())
                 ^ (calls.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    // splitmix64's finish, so that near seeds give unlike names.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i, x /= 62)
        out += letters[x % 62];
    return out;
}
#endif

// The targets committed so far, for a message that has to say what was written all the same.
std::vector<std::string> written;

// Renames `from` over `to` in one step; false with the system's reason otherwise.
bool renameOver(const std::string& from, const std::string& to, std::string& why)
{
#if defined(_WIN32)
    // As one step against a console's interruption, which removes the temporary files.
    if (win32::renameWatched(from, to))
        return true;
    why = win32::systemMessage(GetLastError(), nameOf(to));
#else
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    why = reason(errno);
#endif
    return false;
}

std::filesystem::path pathOf(const std::string& path)
{
#if defined(_WIN32)
    return std::filesystem::path(win32::widened(path));
#else
    return std::filesystem::path(path);
#endif
}

// Whether a hard link to the file at `path` would be a name this process cannot remove: in a sticky
// folder (such as /tmp) only the owner of a file, or of the folder, removes a name of it, and a link
// to another user's file is that user's.
bool linkWouldBeForeign(const std::string& path)
{
#if defined(_WIN32)
    (void)path;
    return false;
#else
    struct stat file{}, folder{};
    const uid_t us = ::geteuid();
    return us != 0 && ::stat(path.c_str(), &file) == 0 && ::stat(folderOf(path).c_str(), &folder) == 0
           && (folder.st_mode & S_ISVTX) != 0 && file.st_uid != us && folder.st_uid != us;
#endif
}

// A second name beside the file at `path` for what it holds now, kept while a new file replaces it
// so that it can be put back: a hard link, or a copy where the file system takes no link or the link
// would be another user's to remove. Empty, with
// the reason, when neither can be made.
std::string keepOld(const std::string& path, std::string& why)
{
    static std::atomic<unsigned> counter{0};
    const bool linkable = !linkWouldBeForeign(path);
#if defined(_WIN32)
    const std::string pid = std::to_string(_getpid());
#else
    const std::string pid = std::to_string(::getpid());
#endif
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const std::string kept =
            folderOf(path) + "/" + temporaryName(nameOf(path), ".old" + pid + "-" + std::to_string(counter++));
        std::error_code ec;
        if (linkable)
            std::filesystem::create_hard_link(pathOf(path), pathOf(kept), ec);
        if (!linkable || (ec && ec != std::errc::file_exists))
        {
            ec.clear();
            std::filesystem::copy_file(pathOf(path), pathOf(kept), ec);
        }
        if (!ec)
            return kept;
        if (ec != std::errc::file_exists)
        {
            why = ec.message();
            return "";
        }
    }
    why = reason(EEXIST);
    return "";
}

} // namespace

void refuseFolders(const FileList& files)
{
    for (const NamedFile& f : files)
    {
        if (f.use != NamedFile::plugin && isFolder(f.path))
            throw Failure((f.use == NamedFile::output ? "cannot write " : "cannot read ") + f.path + ": it is a folder");
#if defined(_WIN32)
        const std::string refusal =
            win32::nameRefusal(f.use == NamedFile::output ? "cannot write" : "cannot read", f.path);
        if (f.use != NamedFile::plugin && !refusal.empty())
            throw Failure(refusal);
#endif
    }
}

bool sameFile(const std::string& a, const std::string& b)
{
    const std::string key = identityOf(a);
    return !key.empty() && key == identityOf(b);
}

void refuseSameFiles(const FileList& files)
{
    std::vector<std::string> keys;
    for (const NamedFile& f : files)
        keys.push_back(identityOf(f.path));
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < files.size(); ++j)
        {
            const bool outputFirst = files[i].use == NamedFile::output && (files[j].use != NamedFile::output || j < i);
            if (i != j && outputFirst && !keys[i].empty() && keys[i] == keys[j])
                throw UsageError(files[i].role + " " + files[i].path + " is the same file as " + files[j].role + " "
                                 + files[j].path + "; nothing was read or written");
        }
#if !defined(_WIN32)
    // A pipe gives its stream once: a second reader would wait for a writer that is gone, or take
    // half of the stream.
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = 0; j < i; ++j)
        {
            struct stat st{};
            if (!keys[i].empty() && keys[i] == keys[j] && ::stat(files[i].path.c_str(), &st) == 0
                && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
                throw UsageError(files[i].role + " " + files[i].path + " is the same pipe as " + files[j].role + " "
                                 + files[j].path + ", which gives its stream once; nothing was read or written");
        }
#endif
}

void refuseEmptyNames(const FileList& files)
{
    for (const NamedFile& f : files)
        if (f.use != NamedFile::plugin && f.path.empty())
            throw UsageError(f.role + ": the name given is empty; name a file");
}

bool outputCanSeek(const std::string& path)
{
#if defined(_WIN32)
    (void)path;
    return true;
#else
    if (const int data = standardOutputFor(path); data >= 0)
        return descriptorSeeksFromStart(data);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return true; // written through a temporary file (or refused as a folder)
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return false;
    // A device: asked without waiting for it (a terminal, a serial line).
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true; // the write reports why it cannot open it
    const bool seeks = descriptorSeeksFromStart(fd);
    ::close(fd);
    return seeks;
#endif
}

const std::vector<std::string>& filesWritten() { return written; }

bool writesToStandardOutput(const std::string& path)
{
#if defined(_WIN32)
    (void)path;
    return false;
#else
    struct stat out{}, st{};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &st) != 0 || out.st_dev != st.st_dev
        || out.st_ino != st.st_ino)
        return false;
    // A terminal or another device may be named in its own right (/dev/null to throw the audio
    // away); it is the standard output only when named as such.
    return !S_ISCHR(st.st_mode) || namesStandardOutput(path);
#endif
}

void keepStandardOutputForData(const FileList& files)
{
#if defined(_WIN32)
    (void)files;
#else
    std::vector<std::string> found;
    for (const NamedFile& f : files)
        if (f.use == NamedFile::output && writesToStandardOutput(f.path))
            found.push_back(f.path);
    if (found.empty())
        return;
    if (standardOutputCopy < 0)
    {
        std::fflush(stdout);
        standardOutputCopy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (standardOutputCopy < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            throw Failure(std::string("cannot keep the standard output for the data written to it: ")
                          + std::strerror(errno));
    }
    dataOnStandardOutput.insert(dataOnStandardOutput.end(), found.begin(), found.end());
#endif
}

bool reportsMovedToStandardError()
{
#if defined(_WIN32)
    return false;
#else
    return standardOutputCopy >= 0;
#endif
}

std::string cannotLoad(const std::string& path, const std::string& reason)
{
    std::string why = reason;
    for (const std::string& repeated : {path + ": ", loaderPath(path) + ": "})
        if (why.compare(0, repeated.size(), repeated) == 0)
            why = why.substr(repeated.size());
    return "cannot load " + path + ": " + why;
}

std::string loaderPath(const std::string& path)
{
    return path.find_first_of("/\\") == std::string::npos ? "./" + path : path;
}

std::string cannotLoad(const std::string& path)
{
#if defined(_WIN32)
    const DWORD code = GetLastError();
    return cannotLoad(path, win32::systemMessage(code, nameOf(path)));
#else
    const char* why = dlerror();
    return cannotLoad(path, why != nullptr ? why : "the loader gave no reason");
#endif
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::open(const std::string& target, std::string& error)
{
    discard();
    if (target.empty())
    {
        error = "no file name given";
        return false;
    }
    _target = target;
    _renameTarget.clear();
#if !defined(_WIN32)
    if (const int data = standardOutputFor(target); data >= 0)
    {
        // The standard output, kept for this file's data when the tool's reports were moved away.
        _fd = ::dup(data);
        if (_fd < 0)
        {
            error = "cannot write " + target + ": " + reason(errno);
            return false;
        }
        _direct = true;
        // A regular file that the shell opened without emptying it (1<>) is cut where the data
        // starts, as > would have emptied it, so that it ends where the data ends; appended to, it
        // has nothing after the data.
        struct stat st{};
        const int flags = ::fcntl(_fd, F_GETFL);
        const off_t at = ::lseek(_fd, 0, SEEK_CUR);
        if (::fstat(_fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_APPEND) == 0 && at >= 0
            && ::ftruncate(_fd, at) != 0)
        {
            error = "cannot write " + target + ": " + reason(errno);
            discard();
            return false;
        }
        return true;
    }
#else
    if (error = win32::nameRefusal("cannot write", target); !error.empty())
        return false;
#endif
    StatInfo st{};
    bool exists = statPath(target, st) == 0;
    if (exists && (st.st_mode & S_IFMT) == S_IFDIR)
    {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    // A symbolic link is written through: the new file replaces the link's target, not the link.
    std::string renameTarget = target;
#if !defined(_WIN32)
    if (!followLinks(renameTarget, error))
        return false;
#endif
    bool direct = exists && (st.st_mode & S_IFMT) != S_IFREG;
#if defined(_WIN32)
    // A device (NUL, CON) need not answer a stat; its handle tells it.
    std::string key;
    bool device = false;
    direct = direct || (windowsFileKey(target, key, device) && device);
#endif
    if (direct)
    {
        // A device or a pipe: nothing there to keep, and nothing to rename over.
        _fd = openFile(target, O_WRONLY | binaryFlag);
        if (_fd < 0)
        {
            error = "cannot write " + target + ": " + reason(errno);
            return false;
        }
        _direct = true;
        return true;
    }
    std::string folder = folderOf(renameTarget);
    if (!isFolder(folder))
    {
        StatInfo above{};
        error = "cannot write " + target + ": "
                + (statPath(folder, above) == 0 ? folder + " is not a folder" : "the folder " + folder + " does not exist");
        return false;
    }
    if (nameLength(nameOf(renameTarget)) > nameLimit)
    {
        error = "cannot write " + target + ": " + reason(ENAMETOOLONG);
        return false;
    }
    _renameTarget = renameTarget;
    // The mode the target has, or a new file would get (POSIX).
    if (!makeTemporary(folder, exists ? unsigned(st.st_mode & 07777) : newFileMode()))
    {
        const int code = errno;
        error = "cannot write " + target + ": cannot create a file in " + folder + ": " + reason(code);
        return false;
    }
    return true;
}

bool SafeFile::makeTemporary(const std::string& folder, unsigned mode)
{
#if defined(_WIN32)
    (void)mode;
    bool device = false;
    windowsFileKey(folder, _folderKey, device);
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && _fd < 0; ++attempt)
    {
        _temporaryName = temporaryName(nameOf(_renameTarget),
                                       ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
        _temporary = folder + "\\" + _temporaryName;
        _fd = win32::createWatched(_temporary, _watch);
        if (_fd < 0 && errno != EEXIST)
            break;
    }
#else
    // The folder is held open and the file made, renamed and removed relative to it: a folder moved
    // or renamed while the file is written still has it removed on a failure or a stopping signal.
    _folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_folder < 0)
        return false;
    readyRemover();
    {
        const StopSignalsHeld held;
        for (int attempt = 0; attempt < 100 && _fd < 0; ++attempt)
        {
            _temporaryName = temporaryName(nameOf(_renameTarget), "." + uniqueLetters());
            _fd = ::openat(_folder, _temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (_fd < 0 && errno != EEXIST)
                break;
        }
        if (_fd >= 0)
            _watch = watch(_folder, _temporaryName);
    }
    if (_fd < 0)
    {
        // Nothing was made: no name is left for a removal to report.
        const int code = errno;
        ::close(_folder);
        _folder = -1;
        _temporaryName.clear();
        errno = code;
        return false;
    }
    _temporary = folder + "/" + _temporaryName;
    ::fchmod(_fd, mode_t(mode)); // made private
#endif
    if (_fd < 0)
        _temporaryName.clear();
    return _fd >= 0;
}

bool SafeFile::write(const void* data, size_t size, std::string& error)
{
    if (_fd < 0)
    {
        error = "cannot write " + _target + ": the file is not open";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        size_t chunk = size < (size_t(1) << 30) ? size : (size_t(1) << 30);
        auto n = writeSome(_fd, p, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            error = "cannot write " + _target + ": " + reason(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool SafeFile::seekable() const
{
#if defined(_WIN32)
    return _fd >= 0 && seekTo(_fd, 0);
#else
    return _fd >= 0 && descriptorSeeksFromStart(_fd);
#endif
}

bool SafeFile::writeAt(uint64_t offset, const void* data, size_t size, std::string& error)
{
    if (_fd < 0)
    {
        error = "cannot write " + _target + ": the file is not open";
        return false;
    }
    if (!seekTo(_fd, offset))
    {
        error = "cannot write " + _target + ": " + reason(errno);
        return false;
    }
    return write(data, size, error);
}

bool SafeFile::flush(std::string& error)
{
    if (_flushed)
        return true;
    if (_fd < 0)
    {
        error = "cannot write " + _target + ": the file is not open";
        return false;
    }
    int code = 0;
    if (!_direct && syncFile(_fd) != 0)
        code = errno;
    if (closeFile(_fd) != 0 && code == 0)
        code = errno;
    _fd = -1;
    if (code != 0)
    {
        error = "cannot write " + _target + ": " + reason(code);
        discard(error);
        return false;
    }
    _flushed = true;
    return true;
}

bool SafeFile::commit(std::string& error)
{
    if (!flush(error))
        return false;
    _flushed = false;
    if (_direct)
    {
        _direct = false;
        written.push_back(_target);
        return true;
    }
    std::string why;
    if (!renameTemporary(why))
    {
        error = "cannot replace " + _target + ": " + why;
        discard(error);
        return false;
    }
    forgetTemporary();
    written.push_back(_target);
    return true;
}

bool SafeFile::renameTemporary(std::string& why)
{
#if defined(_WIN32)
    return renameOver(_temporary, _renameTarget, why);
#else
    // From the folder it was made in, wherever that is now, to the target's path as it reads now.
    if (::renameat(_folder, _temporaryName.c_str(), AT_FDCWD, _renameTarget.c_str()) == 0)
        return true;
    if (errno == EXDEV)
        return renameAcross(why);
    why = reason(errno);
    return false;
#endif
}

#if !defined(_WIN32)
bool SafeFile::renameAcross(std::string& why)
{
    const int from = ::openat(_folder, _temporaryName.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (from < 0 || ::fstat(from, &st) != 0)
    {
        why = reason(errno);
        if (from >= 0)
            ::close(from);
        return false;
    }
    // A second temporary file, in the folder the target's path leads to now; removed by its
    // destructor unless it is renamed.
    SafeFile copy;
    copy._target = _target;
    copy._renameTarget = _renameTarget;
    const std::string folder = folderOf(_renameTarget);
    bool done = copy.makeTemporary(folder, unsigned(st.st_mode & 07777));
    if (!done)
        why = "cannot create a file in " + folder + ": " + reason(errno);
    // The copy's errors without their "cannot write <target>: ", which the caller's message gives.
    const std::string heading = "cannot write " + _target + ": ";
    auto reasonIn = [&](const std::string& error) {
        return error.compare(0, heading.size(), heading) == 0 ? error.substr(heading.size()) : error;
    };
    std::vector<char> buffer(size_t(1) << 16);
    while (done)
    {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            break;
        if (n < 0)
        {
            why = reason(errno);
            done = false;
            break;
        }
        std::string error;
        if (!copy.write(buffer.data(), size_t(n), error))
        {
            why = reasonIn(error);
            done = false;
        }
    }
    ::close(from);
    std::string error;
    if (done && !copy.flush(error))
    {
        why = reasonIn(error);
        done = false;
    }
    if (done && ::renameat(copy._folder, copy._temporaryName.c_str(), AT_FDCWD, _renameTarget.c_str()) != 0)
    {
        why = reason(errno);
        done = false;
    }
    if (!done)
        return false;
    copy.forgetTemporary();
    // The first temporary file is now a copy of what the target holds.
    if (const std::string left = removeTemporary(); !left.empty())
        std::fprintf(stderr, "note: %s\n", left.c_str());
    return true;
}
#endif

void SafeFile::forgetTemporary()
{
    unwatch(_watch);
    _watch = -1;
#if !defined(_WIN32)
    if (_folder >= 0)
        ::close(_folder);
    _folder = -1;
#endif
    _temporary.clear();
    _temporaryName.clear();
}

std::string SafeFile::removeTemporary()
{
    if (_temporaryName.empty())
        return "";
    std::string where = _temporary, why;
#if defined(_WIN32)
    bool removed = _watch >= 0 ? win32::removeWatched(_watch) : DeleteFileW(widePath(_temporary).c_str()) != 0;
    if (!removed)
        why = win32::systemMessage(GetLastError(), _temporaryName);
    // Windows keeps a folder that holds an open file where it is; a folder moved all the same (under
    // wine) takes the file along where its removal cannot follow.
    std::string key;
    bool device = false;
    if (removed && (!windowsFileKey(folderOf(_temporary), key, device) || key != _folderKey))
    {
        removed = false;
        where = _temporaryName;
        why = "its folder " + folderOf(_temporary) + " was moved while it was written";
    }
#else
    const bool removed = ::unlinkat(_folder, _temporaryName.c_str(), 0) == 0 || errno == ENOENT;
    if (!removed)
    {
        why = reason(errno);
        // Where the folder is now, should it have moved.
        char now[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(_folder)).c_str(), now, sizeof now);
        if (n > 0 && size_t(n) < sizeof now)
            where = std::string(now, size_t(n)) + "/" + _temporaryName;
    }
#endif
    return removed ? "" : "the temporary file " + where + " could not be removed (" + why + ")";
}

bool SafeFile::discard(std::string& error)
{
    if (_fd >= 0)
        closeFile(_fd);
    _fd = -1;
    _direct = false;
    _flushed = false;
    const std::string left = removeTemporary();
    forgetTemporary();
    if (!left.empty())
        error += "; " + left;
    return left.empty();
}

void SafeFile::discard()
{
    std::string left;
    if (!discard(left))
        std::fprintf(stderr, "note: %s\n", left.substr(2).c_str());
}

// ---- Several files as one

bool SafeFile::flushAll(const std::vector<SafeFile*>& files, std::string& error, size_t& failed)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i]->flush(error))
        {
            failed = i;
            return false;
        }
    return true;
}

bool SafeFile::keepTargets(const std::vector<SafeFile*>& files, std::vector<std::string>& kept, std::string& error,
                           size_t& failed)
{
    // The last target needs no keeping: it is replaced only once all the others are.
    for (size_t i = 0; i + 1 < files.size(); ++i)
    {
        const SafeFile& f = *files[i];
        StatInfo st{};
        if (f._renameTarget.empty() || statPath(f._renameTarget, st) != 0 || (st.st_mode & S_IFMT) != S_IFREG)
            continue; // written directly, or no file there to keep (a folder made since fails its rename)
        std::string why;
        kept[i] = keepOld(f._renameTarget, why);
        if (kept[i].empty())
        {
            error = "cannot replace " + f._target
                    + ": its old file cannot be kept aside until the other outputs are in place: " + why;
            failed = i;
            return false;
        }
    }
    return true;
}

bool SafeFile::replaceTargets(const std::vector<SafeFile*>& files, std::vector<std::string>& kept,
                              std::string& error, size_t& failed)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (!files[i]->commit(error))
        {
            failed = i;
            for (size_t j = 0; j < i; ++j)
                files[j]->putBack(kept[j], error);
            return false;
        }
    return true;
}

void SafeFile::putBack(std::string& kept, std::string& error)
{
    if (_renameTarget.empty())
        return; // written directly: nothing to put back
    // What the target held, or no file when it held nothing.
    std::string why;
    bool back = false;
    if (kept.empty())
    {
        std::error_code ec;
        back = std::filesystem::remove(pathOf(_renameTarget), ec);
        why = ec.message();
    }
    else
        back = renameOver(kept, _renameTarget, why);
    if (back)
    {
        if (const auto w = std::find(written.rbegin(), written.rend(), _target); w != written.rend())
            written.erase(std::next(w).base());
    }
    else
        error += "; " + _target + " could not be put back (" + why + ")"
                 + (kept.empty() ? "" : ": what it held is in " + kept);
    kept.clear(); // put back, or left for the user under the name given
}

std::string SafeFile::removeKept(const std::vector<std::string>& kept)
{
    std::string left;
    for (const std::string& k : kept)
    {
        std::error_code ec;
        if (!k.empty() && !std::filesystem::remove(pathOf(k), ec) && ec)
            left += (left.empty() ? "" : "; ") + k + " could not be removed (" + ec.message() + ")";
    }
    return left;
}

bool SafeFile::commitAll(const std::vector<SafeFile*>& files, std::string& error, size_t* failed)
{
    size_t at = 0;
    bool done = flushAll(files, error, at);
    if (done)
    {
#if !defined(_WIN32)
        // No stopping signal comes between the renames and the putting back: it waits for the end.
        const StopSignalsHeld held;
#endif
        // What each target held, under a second name until every target is replaced.
        std::vector<std::string> kept(files.size());
        done = keepTargets(files, kept, error, at) && replaceTargets(files, kept, error, at);
        if (const std::string left = removeKept(kept); !left.empty())
        {
            if (done)
                std::fprintf(stderr, "note: %s\n", left.c_str());
            else
                error += "; " + left;
        }
    }
    if (!done)
    {
        if (failed != nullptr)
            *failed = at;
        for (SafeFile* f : files)
            f->discard(error);
    }
    return done;
}

bool writeFileSafely(const std::string& target, const void* data, size_t size, std::string& error)
{
    SafeFile file;
    return file.open(target, error) && file.write(data, size, error) && file.commit(error);
}

bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t limit)
{
    bytes.clear();
    StatInfo st{};
    if (statPath(path, st) != 0)
    {
        error = "cannot read " + path + ": " + reason(errno);
        return false;
    }
    if ((st.st_mode & S_IFMT) == S_IFDIR)
    {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    if ((st.st_mode & S_IFMT) == S_IFREG && uint64_t(st.st_size) > limit)
    {
        error = path + " is not a state file: it has " + std::to_string(uint64_t(st.st_size))
                + " bytes, more than the limit of " + std::to_string(limit);
        return false;
    }
    int fd = openFile(path, O_RDONLY | binaryFlag);
    if (fd < 0)
    {
        error = "cannot read " + path + ": " + reason(errno);
        return false;
    }
    // Read at most one byte past the limit: a file that grew, or a pipe, cannot make us read more.
    char buffer[65536];
    bool ok = true;
    while (true)
    {
        auto n = readSome(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "cannot read " + path + ": " + reason(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit)
        {
            error = path + " is not a state file: it has more than the limit of " + std::to_string(limit) + " bytes";
            ok = false;
            break;
        }
    }
    closeFile(fd);
    if (ok && bytes.empty())
    {
        error = path + " is empty: it holds no state";
        ok = false;
    }
    if (!ok)
        bytes.clear();
    return ok;
}

} // namespace hosttool
