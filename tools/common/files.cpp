#include "hosttool.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace hosttool {

namespace {

#if defined(_WIN32)
using StatInfo = struct _stati64;
int statPath(const std::string& path, StatInfo& st) { return _stati64(path.c_str(), &st); }
int openFile(const std::string& path, int flags) { return ::_open(path.c_str(), flags); }
int writeSome(int fd, const void* data, size_t size) { return _write(fd, data, unsigned(size)); }
int readSome(int fd, void* data, size_t size) { return _read(fd, data, unsigned(size)); }
int closeFile(int fd) { return _close(fd); }
int syncFile(int fd) { return _commit(fd); }
constexpr int binaryFlag = _O_BINARY;
#else
using StatInfo = struct stat;
int statPath(const std::string& path, StatInfo& st) { return ::stat(path.c_str(), &st); }
int openFile(const std::string& path, int flags) { return ::open(path.c_str(), flags); }
ssize_t writeSome(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
ssize_t readSome(int fd, void* data, size_t size) { return ::read(fd, data, size); }
int closeFile(int fd) { return ::close(fd); }
int syncFile(int fd) { return ::fsync(fd); }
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

} // namespace

SafeFile::~SafeFile() { discard(); }

bool SafeFile::open(const std::string& target, std::string& error)
{
    discard();
    if (target.empty())
    {
        error = "no file name given";
        return false;
    }
    StatInfo st{};
    bool exists = statPath(target, st) == 0;
    if (exists && (st.st_mode & S_IFMT) == S_IFDIR)
    {
        error = "cannot write " + target + ": it is a folder";
        return false;
    }
    _target = target;
    if (exists && (st.st_mode & S_IFMT) != S_IFREG)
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
    std::string folder = folderOf(target);
    if (!isFolder(folder))
    {
        error = "cannot write " + target + ": the folder " + folder + " does not exist";
        return false;
    }
#if defined(_WIN32)
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && _fd < 0; ++attempt)
    {
        _temporary = folder + "\\." + nameOf(target) + ".tmp" + std::to_string(_getpid()) + "-"
                     + std::to_string(counter++);
        _fd = ::_open(_temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (_fd < 0 && errno != EEXIST)
            break;
    }
#else
    _temporary = folder + "/." + nameOf(target) + ".XXXXXX";
    std::vector<char> name(_temporary.begin(), _temporary.end());
    name.push_back('\0');
    _fd = ::mkstemp(name.data());
    _temporary = name.data();
    if (_fd >= 0)
    {
        // mkstemp makes the file private; give it the mode the target has, or a new file would get.
        mode_t mode;
        if (exists)
            mode = st.st_mode & 07777;
        else
        {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(_fd, mode);
    }
#endif
    if (_fd < 0)
    {
        int code = errno;
        _temporary.clear();
        error = "cannot write " + target + ": cannot create a file in " + folder + ": " + reason(code);
        return false;
    }
    return true;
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

bool SafeFile::commit(std::string& error)
{
    if (_fd < 0)
    {
        error = "cannot write " + _target + ": the file is not open";
        return false;
    }
    if (_direct)
    {
        int code = closeFile(_fd) == 0 ? 0 : errno;
        _fd = -1;
        _direct = false;
        if (code != 0)
            error = "cannot write " + _target + ": " + reason(code);
        return code == 0;
    }
    int code = 0;
    if (syncFile(_fd) != 0)
        code = errno;
    if (closeFile(_fd) != 0 && code == 0)
        code = errno;
    _fd = -1;
    if (code != 0)
    {
        error = "cannot write " + _target + ": " + reason(code);
        discard();
        return false;
    }
#if defined(_WIN32)
    bool renamed = MoveFileExA(_temporary.c_str(), _target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   != 0;
    if (!renamed)
        error = "cannot replace " + _target + " (Windows error " + std::to_string(GetLastError()) + ")";
#else
    bool renamed = std::rename(_temporary.c_str(), _target.c_str()) == 0;
    if (!renamed)
        error = "cannot replace " + _target + ": " + reason(errno);
#endif
    if (!renamed)
    {
        discard();
        return false;
    }
    _temporary.clear();
    return true;
}

void SafeFile::discard()
{
    if (_fd >= 0)
        closeFile(_fd);
    _fd = -1;
    _direct = false;
    if (!_temporary.empty())
        std::remove(_temporary.c_str());
    _temporary.clear();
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
        error = "cannot read " + path + ": it is a folder, not a state file";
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
