#pragma once
// What the host tools do differently on Windows. Their text is UTF-8 throughout, as elsewhere: the
// command line is taken in its wide form and turned into UTF-8, and every file is opened, made,
// renamed and loaded by its wide name, so that a path outside the ANSI code page works as any other.

#include <string>

namespace hosttool::win32 {

// UTF-8 to UTF-16 and back; bytes that are not UTF-8 become U+FFFD.
std::wstring widened(const std::string& text);
std::string narrowed(const std::wstring& text);

// A UTF-8 path for the wide file functions. One of MAX_PATH characters or more is made absolute and
// given the "\\?\" prefix, which lifts that limit.
std::wstring widePath(const std::string& path);

// Whether `path` names a folder.
bool isFolder(const std::string& path);

// Replaces argc and argv by the UTF-8 form of the wide command line, and lets a console show the
// UTF-8 the tool prints (its code page is put back at the exit). The arguments live until the exit.
void useWideCommandLine(int& argc, char**& argv);

// The system's text for an error code, in one line without the closing full stop: inserts ("%1") are
// filled with `insert`, so that "%1 is not a valid Win32 application" names the file; "Windows error
// N" when the system has no text for it.
std::string systemMessage(unsigned long code, const std::string& insert = "");

// Whether the last part of `path` is NUL alone, in any case: the null device, which takes whatever is
// written to it and reads as empty, as /dev/null does elsewhere.
bool namesNullDevice(const std::string& path);

// When the last part of `path` is a name that Windows takes for a device whatever follows it (NUL.f32
// is the device NUL, as are "nul .f32" and "COM1.txt"), or a device's name alone (COM1, CON, CONOUT$),
// the message that refuses it, which begins with `verb` ("cannot write"); empty for any other path,
// and for the null device named alone (namesNullDevice).
std::string deviceNameRefusal(const std::string& verb, const std::string& path);

// The message that refuses a file named `path` (beginning with `verb`, as deviceNameRefusal): one
// whose last part holds a character that Windows allows in no file name (< > " | ? * and the
// control characters), or that Windows takes for a device; empty for any other path.
std::string nameRefusal(const std::string& verb, const std::string& path);

// The C runtime's error number for a system error in making or writing a file, as its own open
// would set it (a full disk is ENOSPC); EINVAL for one it has none for.
int errnoOf(unsigned long code);

// Writes up to `size` bytes through the C runtime's descriptor `fd` at its position: how many were
// written, which may be fewer (a disk that fills up midway), or -1 with errno set. The C runtime's
// own _write gives EINVAL for a write that fills the disk midway under wine.
int writeSome(int fd, const void* data, unsigned size);

// Loads a library by its wide, absolute name; null on failure, with the system's last error set.
void* loadLibrary(const std::string& path);

// ---- Temporary files and the console's interruptions
//
// A console's Ctrl-C, its Ctrl-Break, its window closed, or the session ending, stops the tool: every
// temporary file made here is removed first, and the tool ends as Windows ends a program so stopped,
// with status STATUS_CONTROL_C_EXIT (0xC000013A). A tool told to ignore Ctrl-C (started in a process
// group of its own, or by a parent that ignores it) still ignores it. The handler runs on a thread of
// its own while the tool goes on, so the file is made with leave to be deleted while it is open; a
// file that is being made or renamed is done first.

// Has every such interruption end the tool so, from now on, whether or not it made a file (wine's own
// ending of a program would give status 0). Each tool calls it as it starts.
void stopOnConsoleInterruptions();

// Makes the file `path` for writing (never one that is there already), and watches it: a C runtime
// descriptor, or -1 with errno set (EEXIST when the name is taken). `place` is its place among the
// watched files, of which there may be any number. The watch holds the file by a handle of its own, so
// that it is removed even from a folder moved meanwhile.
int createWatched(const std::string& path, int& place);

// Renames the file `path` over `target`, replacing it; false with the system's last error set. A
// read-only target is replaced by a read-only file.
bool renameWatched(const std::string& path, const std::string& target);

// Marks the file at `place` for removal, wherever it is now; it goes when unwatch() lets it go (and the
// C runtime's descriptor is closed). False with the system's last error set when it cannot be removed.
bool removeWatched(int place);

// The file at `place` (createWatched) is no longer removed by an interruption; -1 is none.
void unwatch(int place);

} // namespace hosttool::win32
