// The host tools on Windows, each run as its own process with its arguments in a wide command line, as
// a shell starts it: files named outside the ANSI code page are read, written, loaded and reported by
// their own names; the null device is written as one, and the other names that Windows takes for
// devices, or allows for no file, are refused in plain words and leave nothing behind; a render stopped
// from the console leaves no temporary file; a library that does not load says why in the system's
// words; and the editor stays open as long as asked in both tools that open one, then closes by itself.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "familytools.h"
#include "hosttool_win32.h"
#include "runtool.h"

namespace fs = std::filesystem;
using hosttool::win32::narrowed;
using hosttool::win32::widened;
using toolrun::Outcome;
using namespace toolfamily;

namespace {

// A folder's names (UTF-8), sorted, the folders among them followed by '/' and their own names, the
// files by their sizes.
std::vector<std::string> tree(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(narrowed(fs::relative(e.path(), dir).wstring())
                        + (e.is_directory() ? "/" : " " + std::to_string(e.file_size())));
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `dir` holds a tool's temporary output (".NAME.tmpN-M").
bool holdsTemporary(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
    {
        const std::wstring name = e.path().filename().wstring();
        if (name.rfind(L".", 0) == 0 && name.find(L".tmp") != std::wstring::npos)
            return true;
    }
    return false;
}

// While a tool runs, sends the console's Ctrl-C once `when` holds (the tool's temporary output is
// there, its window is open), as a user's keyboard does midway through a run. Every process of the
// console hears it, so the test first takes a console of its own (made once, kept for the tools it
// starts after), which the tool inherits, and takes the key as handled itself. (A test started without
// a console, as under wine, could send none; one started in a user's console would stop the user's
// shell too.)
class CtrlCOnce
{
public:
    explicit CtrlCOnce(std::function<bool()> when)
    {
        static const bool ownConsole = [] {
            // What the test prints keeps going where it went.
            const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                         err = GetStdHandle(STD_ERROR_HANDLE);
            FreeConsole();
            const bool made = AllocConsole() != 0;
            SetStdHandle(STD_INPUT_HANDLE, in);
            SetStdHandle(STD_OUTPUT_HANDLE, out);
            SetStdHandle(STD_ERROR_HANDLE, err);
            return made;
        }();
        EXPECT_TRUE(ownConsole);
        SetConsoleCtrlHandler(handled, TRUE);
        _sender = std::thread([this, when] {
            while (!_done)
            {
                if (when())
                {
                    _sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
                    return;
                }
                Sleep(1);
            }
        });
    }
    ~CtrlCOnce()
    {
        _done = true;
        _sender.join();
        SetConsoleCtrlHandler(handled, FALSE);
    }
    bool sent() const { return _sent; }

private:
    static BOOL WINAPI handled(DWORD) { return TRUE; }
    std::atomic<bool> _done{false}, _sent{false};
    std::thread _sender;
};

// A folder whose name no ANSI code page holds together: Chinese, Greek and Cyrillic.
const std::string farName = "\xE6\xBC\xA2 \xCE\xB1 \xD0\xB6"; // "漢 α ж"

class WindowsTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::current_path() / "tool_win32_scratch" / info->name();
        fs::remove_all(dir);
        farDir = dir / widened(farName);
        fs::create_directories(farDir);
        toolrun::writeRaw(dir / "in.f32", toolrun::bursts(6000, 2, 7));
        toolrun::writeRaw(farDir / "in.f32", toolrun::bursts(6000, 2, 7));
        if (tools().empty())
            GTEST_SKIP() << "this build makes none of the host tools";
    }

    // The plug-in of `tool` copied into the far folder, under the name its tool expects.
    std::string farPlugin(const Tool& tool) const
    {
        const fs::path from(tool.plugin);
        const fs::path to = farDir / from.filename();
        if (!fs::exists(to))
            fs::copy(from, to, fs::copy_options::recursive);
        return text(to);
    }

    static std::string text(const fs::path& p) { return narrowed(p.wstring()); }

    // {p} the tool's plug-in, {fp} its copy in the far folder, {d} the scratch folder, {f} the far one.
    std::vector<std::string> expand(const Tool& tool, std::vector<std::string> args) const
    {
        for (std::string& a : args)
            a = expand(tool, a);
        return args;
    }
    std::string expand(const Tool& tool, std::string a) const
    {
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{fp}", has(a, "{fp}") ? farPlugin(tool) : ""},
              {"{p}", tool.plugin}, {"{d}", text(dir)}, {"{f}", text(farDir)}})
            for (size_t p; (p = a.find(key)) != std::string::npos;)
                a.replace(p, key.size(), value);
        return a;
    }

    // A tool that hangs fails its case rather than the whole run; 0 waits for the tool however long it
    // takes (the test's own time-out still ends a hang).
    static constexpr unsigned timeLimit = 60;

    Outcome run(const Tool& tool, const std::vector<std::string>& args, unsigned limit = timeLimit) const
    {
        return runExpanded(tool, expand(tool, args), limit);
    }

    // What a tool prints goes to files in a folder of each run's own, away from the scratch folder:
    // one that opens a window may leave them held open (removeWhenFree). The folder is named by the
    // test as well, as the tests run at once in processes of their own.
    Outcome runExpanded(const Tool& tool, const std::vector<std::string>& args, unsigned limit = timeLimit) const
    {
        static int runs = 0;
        const fs::path printed = fs::current_path() / "tool_win32_printed"
                                 / ::testing::UnitTest::GetInstance()->current_test_info()->name()
                                 / std::to_string(++runs);
        fs::create_directories(printed);
        return toolrun::runTool(tool.program, args, printed, -1, limit);
    }

    fs::path dir;
    fs::path farDir;
};

struct WindowsCase
{
    const char* what;
    unsigned tools;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> says;  // each in stderr (expanded as the arguments are)
    std::vector<std::string> never; // none in stderr
    std::string makes;              // a file the command writes, under {d}; "" when it changes nothing there
    bool ctrlC = false;             // Ctrl-C comes once the output's temporary file is made
};

TEST_F(WindowsTools, FarNamesDevicesAndLoadErrorsAreHandledByEveryTool)
{
    const std::string in = "{d}/in.f32", out = "{d}/out.f32";
    const std::string nowhere = "Windows error 66";
    std::string han82; // 82 Han characters, 246 bytes of UTF-8
    for (int i = 0; i < 82; ++i)
        han82 += "\xE6\xBC\xA2";
    toolrun::writeRaw(dir / "long.f32", toolrun::bursts(44100 * 20, 2, 7)); // for the render stopped midway
    const std::vector<WindowsCase> cases = {
        // Names outside the ANSI code page, as the output, the input, the plug-in and the other files.
        {"output in a far folder", everyTool, {"render", "{p}", in, "{f}/o.f32"}, 0, {}, {"?"}, farName + "/o.f32"},
        {"input in a far folder", everyTool, {"render", "{p}", "{f}/in.f32", out}, 0, {}, {"?"}, "out.f32"},
        {"plug-in in a far folder", everyTool, {"info", "{fp}"}, 0, {}, {"?"}, ""},
        {"a bundle named with a trailing dot", vst3, {"info", "{p}\\."}, 0, {}, {"cannot load"}, ""},
        {"a far name echoed in a refusal", everyTool, {"render", "{p}", in, out, "--preset", farName}, 2,
         {"--preset: no preset \"" + farName + "\""}, {"?"}, ""},
        {"a far folder that is missing", everyTool, {"render", "{p}", in, "{f}/none/o.f32"}, 1,
         {"the folder {f}/none does not exist"}, {"?"}, ""},
        {"state written in a far folder", vst3, {"save-state", "{p}", "{f}/s.state"}, 0, {}, {"?"},
         farName + "/s.state"},
        // (read back after it was written above)
        {"state read from a far folder", vst3, {"render", "{p}", in, out, "--state", "{f}/s.state"}, 0, {}, {"?"},
         "out.f32"},
        {"presets written into a far folder", aax, {"presets", "{p}", "{f}/presets"}, 0, {}, {"?"},
         farName + "/presets/00 Default.tfx"},
        {"the editor's picture in a far folder", vst3, {"edit", "{p}", "--seconds", "0.2", "--screenshot", "{f}/e.png"},
         0, {}, {"?"}, farName + "/e.png"},
        // Names of devices: the null device itself is written as one, a render to it as raw floats; any
        // other device, and a name that Windows takes for a device only because it begins with one, is
        // refused before anything is loaded.
        {"state written to the device itself", vst3, {"save-state", "{p}", "NUL"}, 0, {}, {}, ""},
        {"a render to the null device", everyTool, {"render", "{p}", in, "NUL"}, 0, {}, {"unknown"}, ""},
        {"a render and its state to the null device, in any case", vst3,
         {"render", "{p}", in, "nul", "--save-state", "Nul"}, 0, {}, {"unknown"}, ""},
        {"state written to a serial device", vst3, {"save-state", "{p}", "COM1"}, 1,
         {"cannot write COM1: Windows takes COM1 for the device COM1, not for a file; choose another name"}, {}, ""},
        {"a render to a serial device", everyTool, {"render", "{p}", in, "com1"}, 1,
         {"cannot write com1: Windows takes com1 for the device COM1"}, {"unknown"}, ""},
        {"state written to the console", vst3, {"save-state", "{p}", "CONOUT$"}, 1,
         {"cannot write CONOUT$: Windows takes CONOUT$ for the device CONOUT$"}, {nowhere}, ""},
        {"the editor's picture to the console", vst3, {"edit", "{p}", "--seconds", "0", "--screenshot", "CON"}, 1,
         {"cannot write CON: Windows takes CON for the device CON"}, {nowhere}, ""},
        {"an input read from the console", everyTool, {"render", "{p}", "CONIN$", out}, 1,
         {"cannot read CONIN$: Windows takes CONIN$ for the device CONIN$"}, {}, ""},
        // (the window is not opened for a picture that cannot be written)
        {"the editor's picture in a missing folder", vst3,
         {"edit", "{p}", "--seconds", "0", "--screenshot", "{d}/none/e.png"}, 1,
         {"cannot write {d}/none/e.png: the folder {d}/none does not exist"}, {}, ""},
        {"output named NUL.f32", everyTool, {"render", "{p}", in, "{d}/NUL.f32"}, 1,
         {"cannot write {d}/NUL.f32: Windows takes NUL.f32 for the device NUL, not for a file; choose another name"},
         {nowhere}, ""},
        {"output named with spaces before the dot", everyTool, {"render", "{p}", in, "{d}/nul .raw"}, 1,
         {"cannot write {d}/nul .raw: Windows takes nul .raw for the device NUL"}, {nowhere}, ""},
        {"input named COM1.f32", everyTool, {"render", "{p}", "{d}/COM1.f32", out}, 1,
         {"cannot read {d}/COM1.f32: Windows takes COM1.f32 for the device COM1"}, {}, ""},
        {"state named aux.state", vst3, {"render", "{p}", in, out, "--save-state", "{d}/aux.state"}, 1,
         {"cannot write {d}/aux.state: Windows takes aux.state for the device AUX"}, {nowhere}, ""},
        {"compared file named con.f32", vst2, {"compare", in, "{d}/con.f32"}, 2,
         {"cannot read {d}/con.f32: Windows takes con.f32 for the device CON"}, {}, ""},
        // Names with a character Windows allows in no file name are refused as such, not as a folder's fault.
        {"output named with <", everyTool, {"render", "{p}", in, "{d}/a<b.f32"}, 1,
         {"cannot write {d}/a<b.f32: Windows allows no < in a file name; choose another name"}, {"folder"}, ""},
        {"state named with |", vst3, {"save-state", "{p}", "{d}/a|b.state"}, 1,
         {"cannot write {d}/a|b.state: Windows allows no | in a file name"}, {"folder"}, ""},
        {"input named with *", everyTool, {"render", "{p}", "{d}/*.f32", out}, 1,
         {"cannot read {d}/*.f32: Windows allows no * in a file name"}, {}, ""},
        // Names as long as the file system takes: their temporary files fit beside them.
        {"an output named in 252 bytes of UTF-8", everyTool, {"render", "{p}", in, "{d}/" + han82 + "ab.f32"}, 0, {},
         {}, han82 + "ab.f32"},
        {"an output named in 253 bytes of UTF-8", everyTool, {"render", "{p}", in, "{d}/" + han82 + "abc.f32"}, 0, {},
         {}, han82 + "abc.f32"},
        // The editor's picture is PNG data, so its file is named so.
        {"the editor's picture under another type's name", vst3,
         {"edit", "{p}", "--seconds", "0", "--screenshot", "{d}/e.bmp"}, 2,
         {"--screenshot: {d}/e.bmp: not a .png name; the picture is written as a PNG file"}, {}, ""},
        // Ctrl-C midway through a render (one frame per call, to be long enough): the temporary file
        // goes, the old output stays, and the tool ends as Windows ends a program so stopped. (Ctrl-Break
        // and the console's closing reach the same handler; wine makes neither for a test.)
        {"a render stopped by Ctrl-C", everyTool, {"render", "{p}", "{d}/long.f32", out, "--block", "1"},
         int(STATUS_CONTROL_C_EXIT), {}, {}, "", true},
        // A library that does not load: the system's words, with the file's name where they name it.
        {"a library that is not one", everyTool, {"info", in}, 1, {"cannot load {d}/in.f32: ", "(Windows error 193)"},
         {"%"}, ""},
        {"a library that is not there", everyTool, {"info", "{d}/none.dll"}, 1,
         {"cannot load {d}/none.dll: ", "(Windows error 126)"}, {"%"}, ""},
    };
    for (const WindowsCase& c : cases)
        for (const Tool& tool : tools())
        {
            if ((c.tools & tool.bit) == 0)
                continue;
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            const std::vector<std::string> args = expand(tool, c.args); // may copy the plug-in first
            const std::vector<std::string> before = tree(dir);
            Outcome o;
            if (c.ctrlC)
            {
                CtrlCOnce keyboard([&] { return holdsTemporary(dir); });
                o = runExpanded(tool, args);
                EXPECT_TRUE(keyboard.sent());
            }
            else
                o = runExpanded(tool, args);
            EXPECT_EQ(o.status, c.status) << o.err;
            for (const std::string& part : c.says)
                EXPECT_TRUE(has(o.err, expand(tool, part))) << o.err;
            for (const std::string& part : c.never)
                EXPECT_FALSE(has(o.err, part)) << o.err;
            if (c.ctrlC)
            {
                EXPECT_EQ(o.err, ""); // stopped, as by a signal elsewhere
            }
            else if (c.status != 0)
            {
                // One line of reasons, and no report of work begun (an editor opened, a file read).
                EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
                EXPECT_EQ(o.out, "");
            }
            if (!c.makes.empty())
            {
                const fs::path made = dir / widened(c.makes);
                EXPECT_TRUE(fs::is_regular_file(made) && fs::file_size(made) > 0) << c.makes;
            }
            else
            {
                EXPECT_EQ(tree(dir), before);
            }
        }
}

// A read-only output is replaced by a read-only file, and a writable one by a writable file.
TEST_F(WindowsTools, AReadOnlyOutputIsReplacedByAReadOnlyFile)
{
    for (const Tool& tool : tools())
        for (const bool readOnly : {true, false})
        {
            SCOPED_TRACE(std::string(tool.name) + (readOnly ? ": read-only" : ": writable"));
            const fs::path out = dir / "out.f32";
            SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
            toolrun::spit(out, "an earlier render");
            if (readOnly)
                SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_READONLY);
            const Outcome o = run(tool, {"render", "{p}", "{d}/in.f32", "{d}/out.f32"});
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(fs::file_size(out), 6000u * 8);
            const DWORD attributes = GetFileAttributesW(out.c_str());
            EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) != 0, readOnly) << attributes;
            EXPECT_FALSE(holdsTemporary(dir));
        }
    SetFileAttributesW((dir / "out.f32").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Ctrl-C while the editor is open, with no picture to write (no file made): the tool ends as Windows
// ends a program so stopped, as it does midway through a render.
TEST_F(WindowsTools, TheEditorStoppedByCtrlCEndsAsWindowsEndsAProgramSoStopped)
{
    for (const Tool& tool : tools())
    {
        if (tool.bit == aax)
            continue;
        SCOPED_TRACE(tool.name);
        const fs::path printed = fs::current_path() / "tool_win32_printed" / "editor-ctrl-c" / tool.name;
        fs::remove_all(printed);
        fs::create_directories(printed);
        Outcome o;
        {
            CtrlCOnce keyboard([&] { return has(toolrun::slurp(printed / "tool.stdout"), "editor open"); });
            o = toolrun::runTool(tool.program, expand(tool, {"edit", "{p}", "--seconds", "120"}), printed, -1, 0);
            EXPECT_TRUE(keyboard.sent());
        }
        EXPECT_EQ(o.status, int(STATUS_CONTROL_C_EXIT)) << o.err;
        EXPECT_EQ(o.err, "");
    }
}

// A disk that fills up midway through a render is said to be full. The folder, a small file system
// of its own, is made by scripts/wine-ctest.sh where it may mount one.
TEST_F(WindowsTools, ADiskThatFillsUpIsSaidToBeFull)
{
    const char* full = std::getenv("QUILTRA_FULL_DISK");
    if (full == nullptr || *full == '\0')
        GTEST_SKIP() << "no small file system to fill (QUILTRA_FULL_DISK, made by scripts/wine-ctest.sh as root)";
    std::string folder = std::string("Z:") + full;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    // Twice what the file system holds.
    toolrun::writeRaw(dir / "large.f32", toolrun::bursts(65536, 2, 7));
    for (const Tool& tool : tools())
    {
        SCOPED_TRACE(tool.name);
        const Outcome o = run(tool, {"render", "{p}", "{d}/large.f32", folder + "\\out.f32"});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(has(o.err, "cannot write " + folder + "\\out.f32: No space left on device")) << o.err;
        EXPECT_TRUE(fs::is_empty(fs::path(widened(folder)))) << "left behind";
    }
}

TEST_F(WindowsTools, TheEditorStaysOpenAsLongAsAskedInBothTools)
{
    // What the time asked means: the window closes by itself (the tool ends with status 0, having said
    // for how long it opened it), and not before that time (the run takes at least as long). How much
    // longer a run takes is the machine's: a start under wine took twenty seconds on a loaded one. So
    // the tool is waited for without a limit of its own, and only the test's time-out ends a window
    // that never closes.
    struct EditCase
    {
        const char* seconds;
        double atLeast; // seconds the run must take
    };
    const std::vector<EditCase> cases = {{"0", 0.0}, {"0.5", 0.5}, {"1", 1.0}};
    for (const Tool& tool : tools())
    {
        if (tool.bit == aax)
            continue;
        SCOPED_TRACE(tool.name);
        const Outcome help = run(tool, {"edit", "--help"});
        EXPECT_TRUE(has(help.out, "--seconds X")) << help.out;
        EXPECT_TRUE(has(help.out, "in seconds (fractions too; default 30; 0 closes it at once)")) << help.out;
        for (const EditCase& c : cases)
        {
            SCOPED_TRACE(c.seconds);
            const auto start = std::chrono::steady_clock::now();
            const Outcome o = run(tool, {"edit", "{p}", "--seconds", c.seconds}, 0);
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(has(o.out, std::string(" for ") + c.seconds + " s")) << o.out;
            EXPECT_GE(took, c.atLeast);
        }
    }
}

} // namespace

namespace {

TEST(WindowsNames, DeviceNamesAreKnownByTheirLastPartWhateverFollowsThem)
{
    struct NameCase
    {
        std::string path;
        std::string device; // the device the refusal names; "" when the path is left alone
    };
    const std::vector<NameCase> cases = {
        {"NUL", ""},                        // the null device itself
        {"d\\nul", ""},
        {"COM1", "COM1"},                   // any other device named alone
        {"con", "CON"},
        {"d/CONOUT$", "CONOUT$"},
        {"NUL ", "NUL"},                    // not the null device's name alone
        {"nul.f32", "NUL"},                 // any case, any extension
        {"d/NUL .raw", "NUL"},              // spaces before the dot
        {"d\\Aux.state", "AUX"},            // either separator
        {"prn.", "PRN"},                    // a dot alone
        {"COM1.txt", "COM1"},
        {"lpt\xC2\xB9.f32", "LPT\xC2\xB9"}, // a superscript digit
        {"CONOUT$.f32", "CONOUT$"},
        {"nul:stream", "NUL"},              // a colon ends the name as a dot does
        {"COM10.f32", ""},                  // two digits name no device
        {"console.f32", ""},
        {"nully.f32", ""},
        {"con/x.f32", ""},                  // a folder of that name is not looked at
        {farName + "/nul.f32", "NUL"},
    };
    for (const NameCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        const std::string refusal = hosttool::win32::deviceNameRefusal("cannot write", c.path);
        if (c.device.empty())
        {
            EXPECT_EQ(refusal, "");
        }
        else
        {
            EXPECT_TRUE(has(refusal, "cannot write " + c.path + ": Windows takes ")
                        && has(refusal, " for the device " + c.device + ", not for a file"))
                << refusal;
        }
    }
}

TEST(WindowsToolsStart, WinesStartFaultIsTriedAgainTwiceAtMost)
{
    struct StartCase
    {
        std::vector<DWORD> calls; // what each start fails with in turn; 0 starts
        bool started;
        int tried;
        DWORD error; // the error left on failure
    };
    const std::vector<StartCase> cases = {
        {{0}, true, 1, 0},
        {{1359, 0}, true, 2, 0},
        {{1359, 1359, 0}, true, 3, 0},
        {{1359, 1359, 1359, 0}, false, 3, 1359},
        {{2, 0}, false, 1, 2},       // a program that is not there is not looked for again
        {{1359, 5, 0}, false, 2, 5}, // nor one that may not be run
    };
    for (const StartCase& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.calls));
        int tried = 0;
        DWORD error = 0;
        const bool started = toolrun::startTrying(
            [&] {
                const DWORD fails = c.calls[size_t(tried++)];
                SetLastError(fails);
                return fails == 0;
            },
            error);
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(tried, c.tried);
        if (!started)
        {
            EXPECT_EQ(error, c.error);
        }
    }
}

TEST(WindowsNames, SystemMessagesAreOneLineWithTheirInsertsFilled)
{
    // The load errors: the file's name where the text names it, no escape left, the number last.
    for (unsigned long code : {193ul, 126ul, 2ul, 5ul, 66ul})
    {
        SCOPED_TRACE(code);
        const std::string text = hosttool::win32::systemMessage(code, "x.dll");
        const std::string number = " (Windows error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), number.size());
        EXPECT_EQ(text.substr(text.size() - number.size()), number);
        EXPECT_EQ(text.find_first_of("%\r\n\t"), std::string::npos) << text;
        EXPECT_NE(text[text.size() - number.size() - 1], '.') << text;
        EXPECT_EQ(text.find("  "), std::string::npos) << text;
        if (code == 193)
        {
            EXPECT_TRUE(has(text, "x.dll")) << text;
        }
    }
    EXPECT_EQ(hosttool::win32::systemMessage(0x2FFF1234ul), "Windows error 805245492");
    // Text round trip, and bytes that are not UTF-8.
    EXPECT_EQ(narrowed(widened(farName)), farName);
    EXPECT_EQ(widened("a\xFF" "b"), L"a\uFFFDb");
}

} // namespace
