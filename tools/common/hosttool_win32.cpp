#include "hosttool_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace hosttool::win32 {

std::wstring widened(const std::string& text)
{
    if (text.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string narrowed(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

std::wstring fullPath(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

// An absolute path of MAX_PATH characters or more with the "\\?\" prefix, which lifts that limit.
std::wstring lifted(const std::wstring& full)
{
    if (full.size() < MAX_PATH || full.compare(0, 4, L"\\\\?\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

} // namespace

std::wstring widePath(const std::string& path)
{
    const std::wstring wide = widened(path);
    return wide.size() < MAX_PATH || wide.compare(0, 4, L"\\\\?\\") == 0 ? wide : lifted(fullPath(wide));
}

bool isFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesW(widePath(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

UINT consoleCodePageBefore = 0;

void restoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePageBefore); }

bool isConsole(DWORD stream)
{
    const HANDLE h = GetStdHandle(stream);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

} // namespace

void useWideCommandLine(int& argc, char**& argv)
{
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return;
    texts.clear();
    for (int i = 0; i < count; ++i)
        texts.push_back(narrowed(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& t : texts)
        pointers.push_back(t.data());
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();

    const UINT before = GetConsoleOutputCP();
    if (before != 0 && before != CP_UTF8 && (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE))
        && SetConsoleOutputCP(CP_UTF8))
    {
        consoleCodePageBefore = before;
        std::atexit(restoreConsoleCodePage);
    }
}

std::string systemMessage(unsigned long code, const std::string& insert)
{
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
                                       | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                   nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::wstring raw = buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr)
        LocalFree(buffer);

    // With the inserts ignored, the text keeps its escapes as written: "%1" (or "%1!s!") where an
    // argument would go, "%n" for a line break, "%%" for a per cent sign, "%0" for its end.
    const std::wstring filler = widened(insert);
    std::wstring text;
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const wchar_t c = raw[i];
        if (c == L'\r' || c == L'\n' || c == L'\t')
        {
            text += L' ';
            continue;
        }
        if (c != L'%' || i + 1 == raw.size())
        {
            text += c;
            continue;
        }
        const wchar_t next = raw[++i];
        if (next == L'0')
            break;
        if (next >= L'1' && next <= L'9')
        {
            while (i + 1 < raw.size() && raw[i + 1] >= L'0' && raw[i + 1] <= L'9')
                ++i;
            if (i + 1 < raw.size() && raw[i + 1] == L'!')
            {
                const size_t close = raw.find(L'!', i + 2);
                i = close == std::wstring::npos ? raw.size() : close;
            }
            text += filler;
        }
        else if (next == L'n' || next == L'r' || next == L't' || next == L'b')
            text += L' ';
        else
            text += next; // "%%", "%.", "%!" and the like: the character itself
    }
    // One line: runs of spaces made one, none at either end, no full stop at the end.
    std::wstring line;
    for (wchar_t c : text)
        if (c != L' ' || (!line.empty() && line.back() != L' '))
            line += c;
    while (!line.empty() && (line.back() == L' ' || line.back() == L'.'))
        line.pop_back();
    const std::string number = "Windows error " + std::to_string(code);
    return line.empty() ? number : narrowed(line) + " (" + number + ")";
}

namespace {

wchar_t upper(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

// Whether `base` (upper case) is one of the names Windows keeps for devices.
bool isDeviceBase(const std::wstring& base)
{
    for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == name)
            return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0))
    {
        const wchar_t digit = base[3];
        return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
    }
    return false;
}

std::wstring lastPart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return widened(slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

bool namesNullDevice(const std::string& path)
{
    std::wstring name = lastPart(path);
    for (wchar_t& c : name)
        c = upper(c);
    return name == L"NUL";
}

std::string deviceNameRefusal(const std::string& verb, const std::string& path)
{
    const std::wstring name = lastPart(path);
    // What Windows looks at: the name up to its first dot or colon, without the spaces that end it.
    std::wstring base = name.substr(0, name.find_first_of(L".:"));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = upper(c);
    if (!isDeviceBase(base) || namesNullDevice(path))
        return "";
    return verb + " " + path + ": Windows takes " + narrowed(name) + " for the device " + narrowed(base)
           + ", not for a file; choose another name";
}

std::string nameRefusal(const std::string& verb, const std::string& path)
{
    for (const wchar_t c : lastPart(path))
        if (c < 32 || std::wstring_view(L"<>\"|?*").find(c) != std::wstring_view::npos)
        {
            char what[32];
            if (c < 32)
                std::snprintf(what, sizeof what, "control character (0x%02X)", unsigned(c));
            else
                std::snprintf(what, sizeof what, "%c", char(c));
            return verb + " " + path + ": Windows allows no " + what + " in a file name; choose another name";
        }
    return deviceNameRefusal(verb, path);
}

void* loadLibrary(const std::string& path)
{
    // An absolute name: the loader then takes the file named, not one found along its search path.
    const std::wstring full = lifted(fullPath(widened(path)));
    return LoadLibraryW(full.c_str());
}

namespace {

// The temporary files an interruption removes, by place, each held by a handle with the right to
// delete it, so that it is removed wherever its folder was moved meanwhile; a null handle is a free
// place. The list grows as files are made, without a limit. `changing` is held while a file is made,
// renamed or dropped from the list, and for good by the handler once it runs, so that it never meets
// a file half made or half renamed.
SRWLOCK changing = SRWLOCK_INIT;
std::vector<HANDLE> watched;

// Marks the file of `h` for deletion: it goes when its last handle is closed.
bool deleteOnClose(HANDLE h)
{
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

BOOL WINAPI removeWatchedAndEnd(DWORD)
{
    AcquireSRWLockExclusive(&changing);
    for (HANDLE h : watched)
        if (h != nullptr)
        {
            deleteOnClose(h);
            CloseHandle(h);
        }
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

int errnoOf(unsigned long code)
{
    switch (code)
    {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EINVAL;
    }
}

int writeSome(int fd, const void* data, unsigned size)
{
    DWORD done = 0;
    if (WriteFile(HANDLE(_get_osfhandle(fd)), data, size, &done, nullptr))
        return int(done);
    errno = errnoOf(GetLastError());
    return -1;
}

void stopOnConsoleInterruptions()
{
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(removeWatchedAndEnd, TRUE); });
}

int createWatched(const std::string& path, int& place)
{
    stopOnConsoleInterruptions();
    place = -1;
    const std::wstring wide = widePath(path);
    AcquireSRWLockExclusive(&changing);
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD code = GetLastError();
    int fd = -1;
    if (h != INVALID_HANDLE_VALUE)
    {
        // The C runtime's descriptor takes the handle; the list keeps one of its own that may only
        // delete the file.
        HANDLE kept = nullptr;
        if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &kept, DELETE, FALSE, 0))
            fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
        if (fd < 0)
        {
            deleteOnClose(h);
            CloseHandle(h);
            if (kept != nullptr)
                CloseHandle(kept);
            code = ERROR_TOO_MANY_OPEN_FILES;
        }
        else
        {
            for (size_t i = 0; i < watched.size() && place < 0; ++i)
                if (watched[i] == nullptr)
                    place = int(i);
            if (place < 0)
            {
                watched.push_back(nullptr);
                place = int(watched.size() - 1);
            }
            watched[size_t(place)] = kept;
        }
    }
    ReleaseSRWLockExclusive(&changing);
    if (fd < 0)
        errno = errnoOf(code);
    return fd;
}

bool renameWatched(const std::string& path, const std::string& target)
{
    const std::wstring from = widePath(path), to = widePath(target);
    AcquireSRWLockExclusive(&changing);
    // A read-only target is replaced by a read-only file: the mark is lifted for the rename (which a
    // read-only file refuses) and given to the new file.
    const DWORD before = GetFileAttributesW(to.c_str());
    const bool readOnly = before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY) != 0
                          && (before & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (readOnly)
        SetFileAttributesW(to.c_str(), before & ~DWORD(FILE_ATTRIBUTE_READONLY));
    const bool renamed = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    const DWORD code = GetLastError();
    if (readOnly)
    {
        const DWORD now = GetFileAttributesW(to.c_str());
        if (now != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesW(to.c_str(), (renamed ? now : before) | FILE_ATTRIBUTE_READONLY);
    }
    ReleaseSRWLockExclusive(&changing);
    SetLastError(code);
    return renamed;
}

bool removeWatched(int place)
{
    if (place < 0)
        return false;
    AcquireSRWLockExclusive(&changing);
    const bool marked = size_t(place) < watched.size() && watched[size_t(place)] != nullptr
                        && deleteOnClose(watched[size_t(place)]);
    const DWORD code = GetLastError();
    ReleaseSRWLockExclusive(&changing);
    SetLastError(code);
    return marked;
}

void unwatch(int place)
{
    if (place < 0)
        return;
    AcquireSRWLockExclusive(&changing);
    if (size_t(place) < watched.size() && watched[size_t(place)] != nullptr)
    {
        CloseHandle(watched[size_t(place)]);
        watched[size_t(place)] = nullptr;
    }
    ReleaseSRWLockExclusive(&changing);
}

} // namespace hosttool::win32
