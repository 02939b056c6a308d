#include "hosttool.h"

#include <algorithm>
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
// A path for the wide file functions. One of MAX_PATH characters or more is made absolute and given
// the "\\?\" prefix, which lifts that limit: a file name up to the file system's limit can then be
// written in any folder, as on other systems.
std::wstring widePath(const std::string& path)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
    wide.resize(wide.size() - 1);
    if (wide.size() < MAX_PATH || wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return wide;
    full.resize(length);
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}
using StatInfo = struct _stati64;
int statPath(const std::string& path, StatInfo& st) { return _wstati64(widePath(path).c_str(), &st); }
int openFile(const std::string& path, int flags) { return ::_wopen(widePath(path).c_str(), flags); }
void removeFile(const std::string& path) { _wremove(widePath(path).c_str()); }
int writeSome(int fd, const void* data, size_t size) { return _write(fd, data, unsigned(size)); }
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
void removeFile(const std::string& path) { std::remove(path.c_str()); }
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

// The longest file name the folders we write into take, in bytes (NAME_MAX of the common file
// systems; NTFS counts UTF-16 units, of which a byte of UTF-8 never makes more than one).
constexpr size_t nameLimit = 255;

// The temporary file's name for a target named `name`: a dot, the name, then `suffix`, with the name
// cut so that the whole stays within the limit even when the target's own name uses all of it.
std::string temporaryName(const std::string& name, const std::string& suffix)
{
    const size_t room = nameLimit - 1 - suffix.size();
    return "." + name.substr(0, std::min(name.size(), room)) + suffix;
}

#if !defined(_WIN32)
// Where a chain of symbolic links ends: the path a write through `path` reaches, which need not
// exist yet. False (with the reason) when the chain is too long to follow.
bool followLinks(std::string& path, std::string& error)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        std::vector<char> text(size_t(st.st_size > 0 ? st.st_size : 4095) + 1);
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0 || size_t(n) >= text.size())
            break;
        const std::string to(text.data(), size_t(n));
        path = (!to.empty() && to[0] == '/') || path.find('/') == std::string::npos ? to : folderOf(path) + "/" + to;
    }
    error = "cannot write " + path + ": " + std::strerror(ELOOP);
    return false;
}
#endif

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
    // A symbolic link is written through: the new file replaces the link's target, not the link.
    std::string renameTarget = target;
#if !defined(_WIN32)
    if (!followLinks(renameTarget, error))
        return false;
#endif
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
    std::string folder = folderOf(renameTarget);
    if (!isFolder(folder))
    {
        error = "cannot write " + target + ": the folder " + folder + " does not exist";
        return false;
    }
    if (nameOf(renameTarget).size() > nameLimit)
    {
        error = "cannot write " + target + ": " + reason(ENAMETOOLONG);
        return false;
    }
    _renameTarget = renameTarget;
#if defined(_WIN32)
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && _fd < 0; ++attempt)
    {
        _temporary = folder + "\\"
                     + temporaryName(nameOf(renameTarget),
                                     ".tmp" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
        _fd = ::_wopen(widePath(_temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (_fd < 0 && errno != EEXIST)
            break;
    }
#else
    _temporary = folder + "/" + temporaryName(nameOf(renameTarget), ".XXXXXX");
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
        discard();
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
        return true;
    }
#if defined(_WIN32)
    bool renamed = MoveFileExW(widePath(_temporary).c_str(), widePath(_renameTarget).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   != 0;
    if (!renamed)
        error = "cannot replace " + _target + " (Windows error " + std::to_string(GetLastError()) + ")";
#else
    bool renamed = std::rename(_temporary.c_str(), _renameTarget.c_str()) == 0;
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
    _flushed = false;
    if (!_temporary.empty())
        removeFile(_temporary);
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
