// The shared pieces of the host tools: option checking, safe writes, state files, audio streams and
// the aligned render loop.

#include "hosttool.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <io.h>

#include "hosttool_win32.h"
#endif

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace fs = std::filesystem;
using namespace hosttool;

namespace {

// A folder of its own under the build folder, emptied for each test.
struct Scratch
{
    // Each test gets the folder hosttool_scratch/<suite>.<test> under the working folder, so tests
    // never see each other's files.
    fs::path dir;
    // Anything left from an earlier run is removed before the folder is made again, so the
    // entries() checks see only what this test created.
    Scratch()
    {
        // current_test_info is only available while a test body runs, so a Scratch must be built
        // inside a TEST.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::current_path() / "hosttool_scratch" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // Returns a std::string rather than a path, so a call like s / "a" can be passed to
    // string-taking APIs and joined into expected messages.
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Reads the whole file in binary mode, so no newline translation changes the bytes on Windows.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates the file, then writes the bytes exactly as given.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Sorted, because directory order is unspecified and the results are compared with fixed vectors.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The accepted edges 1 and 16384 and the refused 0 and 16385 pin the block range; a 20-digit value
// must be refused with the same range message rather than wrap around.
TEST(HostToolOptions, NumbersAreCheckedAgainstTheirRange)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t value;
    };
    // A leading '+' is accepted, but whitespace, exponents, hex, trailing letters and a bare "--"
    // are not integers here.
    const Case cases[] = {
        {"512", true, 512},    {"+7", true, 7},     {"1", true, 1},        {"16384", true, 16384},
        {"0", false, 0},       {"-5", false, 0},    {"16385", false, 0},   {"99999999999999999999", false, 0},
        {"", false, 0},        {"12abc", false, 0}, {" 12", false, 0},     {"1e3", false, 0},
        {"0x10", false, 0},    {"--", false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (c.ok)
            EXPECT_EQ(parseInteger("--block", c.text, minBlockSize, maxBlockSize), c.value);
        else
        {
            // Each refusal must be a UsageError that names both the option and its allowed range.
            try
            {
                parseInteger("--block", c.text, minBlockSize, maxBlockSize);
                ADD_FAILURE() << "accepted";
            }
            catch (const UsageError& e)
            {
                EXPECT_NE(std::string(e.what()).find("--block"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("from 1 to 16384"), std::string::npos) << e.what();
            }
        }
    }
    // parseNumber accepts fractions and negative values inside its bounds.
    EXPECT_DOUBLE_EQ(parseNumber("--rate", "48000.5", 1, 1e6), 48000.5);
    EXPECT_DOUBLE_EQ(parseNumber("--x", "-0.25", -1, 1), -0.25);
    // A decimal comma, nan, inf, an overflowing 1e999, empty text, trailing letters and the
    // in-form but out-of-range "2" (bounds -1 to 1) are all refused.
    for (const char* bad : {"0,5", "nan", "inf", "1e999", "", "0.5x", "2"})
        EXPECT_THROW(parseNumber("--x", bad, -1, 1), UsageError) << bad;
}

TEST(HostToolOptions, NumbersReadTheSameUnderADecimalCommaLocale)
{
    // A locale counts only if printf really prints 0.5 as "0,5"; a name that setlocale accepts is
    // not enough.
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"})
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
        {
            char probe[16];
            std::snprintf(probe, sizeof probe, "%.1f", 0.5);
            if ((comma = std::string(probe) == "0,5"))
                break;
        }
    // The C locale is restored before skipping, so later tests do not run under a changed
    // LC_NUMERIC.
    if (!comma)
    {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma on this machine (make test makes one)";
    }
    // Under the comma locale, "0.25" must still read as 0.25 and "0,25" must still be refused, so
    // parsing cannot depend on LC_NUMERIC.
    double point = parseNumber("--x", "0.25", 0, 1);
    bool commaRefused = false;
    try
    {
        parseNumber("--x", "0,25", 0, 1);
    }
    catch (const UsageError&)
    {
        commaRefused = true;
    }
    // The locale is restored before the expectations, so it is reset whether they pass or fail.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(point, 0.25);
    EXPECT_TRUE(commaRefused);
}

TEST(HostToolOptions, ParseFillsTargetsAndRefusesWhatItDoesNotKnow)
{
    // Each registration returns the Options, so the four targets are chained onto one object
    // before parse fills them.
    auto run = [](std::vector<const char*> args, int& block, bool& raw, std::vector<std::string>& params,
                  std::string& preset) {
        Options o;
        o.integer("--block", block, 1, 100, "frames per call")
            .flag("--raw", raw, "raw")
            .list("--param", params, "ID=VALUE")
            .text("--preset", preset, "name");
        return o.parse(int(args.size()), args.data(), 0);
    };
    int block = 0;
    bool raw = false;
    std::vector<std::string> params;
    std::string preset;
    // Trace: "a" and "b" are positional even between options; "--block 64" and "--param 2=1" take
    // the next argument; "--param=1=0.5" splits at the first '=' only; "--" ends option parsing,
    // so "--c" is positional.
    auto positional = run({"a", "--block", "64", "b", "--raw", "--param=1=0.5", "--param", "2=1", "--preset=X", "--",
                           "--c"},
                          block, raw, params, preset);
    EXPECT_EQ(positional, (std::vector<std::string>{"a", "b", "--c"}));
    EXPECT_EQ(block, 64);
    EXPECT_TRUE(raw);
    EXPECT_EQ(params, (std::vector<std::string>{"1=0.5", "2=1"}));
    EXPECT_EQ(preset, "X");

    // Refused: an unknown option, a missing value, 0 below the range 1..100, an integer given
    // twice, a value on a flag, and empty text.
    const std::vector<std::vector<const char*>> bad = {
        {"--nope"}, {"--block"}, {"--block", "0"}, {"--block", "1", "--block", "2"}, {"--raw=1"}, {"--preset", ""},
    };
    for (const auto& args : bad)
    {
        SCOPED_TRACE(args[0]);
        EXPECT_THROW(run(args, block, raw, params, preset), UsageError);
    }
}

// A SafeFile writes elsewhere until commit, so the target keeps "old" throughout the write.
TEST(HostToolFiles, ASafeWriteReplacesOnlyOnCommitAndLeavesNothingBehind)
{
    Scratch s;
    std::string target = s / "out.bin";
    spit(target, "old");
    std::string error;
    {
        SafeFile f;
        ASSERT_TRUE(f.open(target, error)) << error;
        ASSERT_TRUE(f.write("new content", 11, error));
        EXPECT_EQ(slurp(target), "old");
        // Dropped without commit: the target is untouched and the temporary file gone.
    }
    EXPECT_EQ(slurp(target), "old");
    // Only out.bin remains, so the temporary file was removed when the SafeFile was destroyed.
    EXPECT_EQ(entries(s.dir), std::vector<std::string>{"out.bin"});

    // writeFileSafely runs the whole open-write-commit cycle in one call.
    ASSERT_TRUE(writeFileSafely(target, "new", 3, error)) << error;
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(entries(s.dir), std::vector<std::string>{"out.bin"});
}

// Several files of one command replace theirs together: when the last cannot (a folder was made at
// its place since it was opened), the first gets back what it held and the second, new, is removed.
TEST(HostToolFiles, SeveralFilesReplaceTheirsTogetherOrNotAtAll)
{
    Scratch s;
    spit(s / "a", "old a");
    std::string error;
    // The blocked round runs first; its rollback leaves "a" as "old a" and no "b", so the second
    // round starts from the same state.
    for (bool blocked : {true, false})
    {
        SCOPED_TRACE(blocked ? "the last one blocked" : "nothing in the way");
        SafeFile a, b, c;
        for (SafeFile* f : {&a, &b, &c})
        {
            const std::string name = f == &a ? "a" : f == &b ? "b" : "c";
            // Five bytes is exactly the length of each "new x" text.
            ASSERT_TRUE(f->open(s / name, error) && f->write(("new " + name).data(), 5, error)) << error;
        }
        // A folder made at c's path after c was opened makes its replace step fail.
        if (blocked)
            fs::create_directory(s / "c");
        // The sentinel 99 shows that commitAll itself sets the failed index; 2 is c's position in
        // the list given to commitAll.
        size_t failed = 99;
        EXPECT_EQ(SafeFile::commitAll({&a, &b, &c}, error, &failed), !blocked) << error;
        if (blocked)
        {
            EXPECT_EQ(failed, 2u);
            // rfind with position 0 checks that error starts with this prefix.
            EXPECT_EQ(error.rfind("cannot replace " + (s / "c") + ": ", 0), 0u) << error;
            EXPECT_EQ(slurp(s / "a"), "old a");
            // "a" is restored, the new "b" is removed, "c" is the blocking folder, and no
            // temporary files remain.
            EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"a", "c"}));
            // A rolled-back file must not be listed by filesWritten.
            EXPECT_EQ(std::count(filesWritten().begin(), filesWritten().end(), s / "a"), 0);
            // The blocking folder is removed so the next round can write c.
            fs::remove(s / "c");
        }
        else
        {
            // The three contents are concatenated: "new a" + "new b" + "new c".
            EXPECT_EQ(slurp(s / "a") + slurp(s / "b") + slurp(s / "c"), "new anew bnew c");
            EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"a", "b", "c"}));
        }
    }
}

TEST(HostToolFiles, ASafeWriteRefusesFoldersAndMissingFoldersWithTheReason)
{
    Scratch s;
    std::string error;
    // The target is the scratch folder itself.
    EXPECT_FALSE(writeFileSafely(s.dir.string(), "x", 1, error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    // Here the target's parent folder does not exist.
    EXPECT_FALSE(writeFileSafely(s / "missing/out.bin", "x", 1, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    // Neither refusal may leave a temporary file behind.
    EXPECT_TRUE(entries(s.dir).empty());
}

#if !defined(_WIN32)
// Writes to /dev/full fail with "no space left on device"; the failure must surface with the path,
// not as success.
TEST(HostToolFiles, AFullDeviceIsReportedNotTakenForSuccess)
{
    std::string error;
    EXPECT_FALSE(writeFileSafely("/dev/full", "x", 1, error));
    EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
}
#endif

namespace {

std::string repeated(const std::string& part, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// A folder's names in UTF-8, whatever the code page.
std::vector<std::string> utf8Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
    {
        // u8string yields UTF-8 whatever the narrow code page is, so names can be measured in
        // bytes and UTF-16 units alike.
        const std::u8string name = e.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One unit per byte that is not a continuation byte (10xxxxxx), plus one for each 4-byte lead (>=
// 0xF0), which needs a surrogate pair; e.g. han gives 3 bytes and 1 unit, clef 4 bytes and 2
// units.
size_t utf16Units(const std::string& utf8)
{
    size_t units = 0;
    for (const char c : utf8)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        units += (b & 0xC0) != 0x80 ? 1 : 0; // one per character...
        units += b >= 0xF0 ? 1 : 0;          // ...and two beyond the basic plane
    }
    return units;
}

} // namespace

// A name is as long as the file system counts it: 255 bytes on POSIX, 255 UTF-16 units on Windows.
// The temporary file beside a name at the limit fits in both counts, cut between characters.
TEST(HostToolFiles, NamesAreMeasuredAsTheFileSystemCountsThemAndTheirTemporaryFilesFit)
{
    // han is 3 UTF-8 bytes and 1 UTF-16 unit; clef is 4 bytes and 2 units.
    const std::string han = "\xE6\xBC\xA2", clef = "\xF0\x9D\x84\x9E"; // U+6F22, U+1D11E
#if defined(_WIN32)
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    // Worked sizes: 251+4 = 255 bytes fits and 256 does not; 82 han + "ab.f32" is 246+6 = 252
    // bytes; 80 han + 4 clef + ".f32" is 260 bytes but 92 units, so it fits only on Windows; 126
    // han + 63 clef + ".f32" is 126+126+4 = 256 units, too long everywhere.
    const struct
    {
        const char* what;
        std::string name;
        bool taken;
    } cases[] = {
        {"255 ASCII characters", std::string(251, 'a') + ".f32", true},
        {"256 ASCII characters", std::string(252, 'a') + ".f32", false},
        {"82 Han characters and more, 252 bytes", repeated(han, 82) + "ab.f32", true},
        {"82 Han characters and more, 253 bytes", repeated(han, 82) + "abc.f32", true},
        {"84 characters in 88 UTF-16 units and 260 bytes", repeated(han, 80) + repeated(clef, 4) + ".f32", windows},
        {"256 UTF-16 units", repeated(han, 126) + repeated(clef, 63) + ".f32", false},
    };
    Scratch s;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string error;
        SafeFile f;
        // open creates the temporary file at once, so a name too long for the file system is
        // refused here, not at commit.
        EXPECT_EQ(f.open(s.dir.string() + "/" + c.name, error), c.taken) << error;
        if (!c.taken)
        {
            // The refusal must carry the system's text for ENAMETOOLONG.
            EXPECT_NE(error.find(std::strerror(ENAMETOOLONG)), std::string::npos) << error;
            continue;
        }
        // The single entry is the temporary file, and it must fit both the 255-byte and the
        // 255-unit count.
        const std::vector<std::string> names = utf8Entries(s.dir);
        ASSERT_EQ(names.size(), 1u);
        EXPECT_LE(names[0].size(), 255u) << names[0];
        EXPECT_LE(utf16Units(names[0]), 255u);
        // The temporary name starts with a dot followed by the first 10 bytes of the target's
        // name.
        EXPECT_EQ(names[0].substr(0, 11), "." + c.name.substr(0, 10));
        // discard removes the temporary file, so the folder is empty before the next case.
        f.discard();
        EXPECT_TRUE(entries(s.dir).empty());
    }
}

// The temporary files of a folder moved while they are written are removed from where it went;
// where the system cannot follow the folder (wine), the message names each file left.
TEST(HostToolFiles, TemporaryFilesGoFromAFolderMovedMeanwhile)
{
    Scratch s;
    fs::create_directory(s.dir / "sub");
    std::vector<std::unique_ptr<SafeFile>> files;
    std::string error;
    // Forty SafeFiles are held open at once in "sub", each with one byte written.
    for (int i = 0; i < 40; ++i)
    {
        files.push_back(std::make_unique<SafeFile>());
        ASSERT_TRUE(files.back()->open(s / ("sub/" + std::to_string(i) + ".f32"), error)) << error;
        ASSERT_TRUE(files.back()->write("x", 1, error)) << error;
    }
    // The folder is renamed while every temporary file is still open; all 40 appear under the new
    // name.
    fs::rename(s.dir / "sub", s.dir / "moved");
    ASSERT_EQ(entries(s.dir / "moved").size(), 40u);
    // The first fails to replace its target, the others are dropped.
    EXPECT_FALSE(files[0]->commit(error));
    // Each discard gets the same error string; any file still left must be named in it with "could
    // not be removed".
    for (size_t i = 1; i < files.size(); ++i)
        files[i]->discard(error);
    for (const std::string& left : entries(s.dir / "moved"))
        EXPECT_NE(error.find(left + " could not be removed"), std::string::npos) << left << ": " << error;
#if !defined(_WIN32)
    // Outside Windows, every temporary file must actually be gone from the moved folder.
    EXPECT_EQ(entries(s.dir / "moved"), std::vector<std::string>{});
#endif
}

#if defined(_WIN32)
// Every temporary file is watched, however many there are at once, and goes when asked.
TEST(HostToolFiles, AnyNumberOfTemporaryFilesIsWatched)
{
    Scratch s;
    std::vector<int> places, descriptors;
    for (int i = 0; i < 40; ++i)
    {
        int place = -1;
        // createWatched returns a descriptor and sets place; each place must be non-negative and
        // different from every earlier one, even with 40 open at once.
        descriptors.push_back(win32::createWatched(s / std::to_string(i), place));
        ASSERT_GE(descriptors.back(), 0);
        EXPECT_GE(place, 0) << "file " << i;
        EXPECT_EQ(std::count(places.begin(), places.end(), place), 0) << "file " << i;
        places.push_back(place);
    }
    for (size_t i = 0; i < places.size(); ++i)
    {
        // Each file is closed, then removed by its place, then unwatched, in that order.
        _close(descriptors[i]);
        EXPECT_TRUE(win32::removeWatched(places[i])) << i;
        win32::unwatch(places[i]);
    }
    EXPECT_TRUE(entries(s.dir).empty());
}
#endif

TEST(HostToolFiles, OneFileIsKnownHoweverItsPathIsSpelled)
{
    Scratch s;
    spit(s / "a.f32", "a");
    spit(s / "b.f32", "b");
    fs::create_directories(s.dir / "sub");
    const std::string a = s / "a.f32";
    struct Case
    {
        std::string x, y;
        bool same;
    };
    // Paths that do not exist yet are compared by their resolved folder and name, even when the
    // folder itself is missing.
    std::vector<Case> cases = {
        {a, a, true},
        {a, s / "./a.f32", true},
        {a, s / "sub/../a.f32", true},
        {a, s / "b.f32", false},
        {s / "new.f32", s / "sub/../new.f32", true}, // not there yet: its folder and name
        {s / "new.f32", s / "sub/new.f32", false},
        {s / "none/new.f32", s / "none/../none/new.f32", true}, // not even its folder
    };
#if !defined(_WIN32)
    // The symlink target "a.f32" is relative, so it resolves inside the scratch folder.
    fs::create_symlink("a.f32", s.dir / "link.f32");
    fs::create_hard_link(a, s.dir / "hard.f32");
    // A dangling link counts as the same file as its target, since a write through the link
    // creates that target.
    fs::create_symlink("sub/later.f32", s.dir / "dangling.f32");
    cases.push_back({a, s / "link.f32", true});
    cases.push_back({a, s / "hard.f32", true});
    cases.push_back({s / "dangling.f32", s / "sub/later.f32", true}); // a write through the link makes it
    cases.push_back({"/dev/null", "/dev/null", false});               // a device holds nothing to lose
#endif
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x + " and " + c.y);
        EXPECT_EQ(sameFile(c.x, c.y), c.same);
    }
    // The refusal names both, the output first; an input named twice is no harm.
    try
    {
        // Two inputs naming one file pass; the output that names the same file as an input is
        // refused.
        refuseSameFiles({{a, "the input", NamedFile::input}, {s / "a.f32", "the input", NamedFile::input},
                         {s / "./a.f32", "--save-state", NamedFile::output}});
        ADD_FAILURE() << "accepted";
    }
    catch (const UsageError& e)
    {
        // The message quotes each path as it was spelled, "./a.f32" included, with the output's
        // label first.
        EXPECT_EQ(std::string(e.what()), "--save-state " + s / "./a.f32" + " is the same file as the input " + a
                                             + "; nothing was read or written");
    }
    // An input and the plug-in may be one file; only an output clashing with another file is
    // refused.
    EXPECT_NO_THROW(refuseSameFiles({{a, "the input", NamedFile::input}, {a, "the plug-in", NamedFile::plugin}}));
    // A folder given as the output is refused with Failure, not UsageError; a plug-in path may be
    // a folder.
    EXPECT_THROW(refuseFolders({{s / "sub", "the output", NamedFile::output}}), Failure);
    EXPECT_NO_THROW(refuseFolders({{s / "sub", "the plug-in", NamedFile::plugin}}));
}

TEST(HostToolFiles, ALoadFailureNamesThePathOnce)
{
    // When the loader's message already starts with the path, or with "./" plus the path, that
    // prefix is dropped so the path appears once; other messages are kept whole.
    EXPECT_EQ(cannotLoad("x/p.so", "x/p.so: invalid ELF header"), "cannot load x/p.so: invalid ELF header");
    EXPECT_EQ(cannotLoad("p.so", "./p.so: invalid ELF header"), "cannot load p.so: invalid ELF header");
    EXPECT_EQ(cannotLoad("p.so", "it exports no entry"), "cannot load p.so: it exports no entry");
}

TEST(HostToolFiles, StateFilesAreReadWithinTheLimitAndRefusedWithReasons)
{
    Scratch s;
    spit(s / "ok.state", std::string(100, 'a'));
    spit(s / "empty.state", "");
    spit(s / "big.state", std::string(101, 'a'));
    struct Case
    {
        std::string path;
        bool ok;
        const char* reason;
    };
    // With a limit of 100, exactly 100 bytes is accepted and 101 is refused; empty files, folders
    // and missing files are refused too.
    const Case cases[] = {
        {s / "ok.state", true, ""},
        {s / "empty.state", false, "is empty"},
        {s / "big.state", false, "more than the limit of 100"},
        {s.dir.string(), false, "is a folder"},
        {s / "missing.state", false, "cannot read"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(readStateFile(c.path, bytes, error, 100), c.ok);
        if (c.ok)
            EXPECT_EQ(bytes.size(), 100u);
        else
        {
            // On failure the output vector must be left empty, not partly filled.
            EXPECT_TRUE(bytes.empty());
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST(HostToolAudio, TheTypeFollowsTheExtension)
{
    AudioType t;
    std::string error;
    // Extensions are matched without regard to case (".F32", ".FLAC").
    EXPECT_TRUE(audioTypeOf("a/b.F32", t, error));
    EXPECT_EQ(t, AudioType::raw);
#if !defined(_WIN32)
    EXPECT_TRUE(audioTypeOf("x.wav", t, error));
    EXPECT_EQ(t, AudioType::wav);
    EXPECT_TRUE(audioTypeOf("x.FLAC", t, error));
    EXPECT_EQ(t, AudioType::flac);
    EXPECT_TRUE(audioTypeOf("x.aiff", t, error));
    EXPECT_EQ(t, AudioType::aiff);
#endif
    EXPECT_FALSE(audioTypeOf("x.mp3", t, error));
    EXPECT_NE(error.find(".f32"), std::string::npos) << error;
    // Only the last path component's extension counts; "dir.wav/noext" has none.
    EXPECT_FALSE(audioTypeOf("dir.wav/noext", t, error));
}

namespace {

// Writes a ramp file of `frames` stereo frames, sample i of channel c = (i + 1) * (c ? -1 : 1) / 2^20.
void writeRamp(const std::string& path, int frames)
{
    // (i + 1) keeps every sample non-zero, and i+1 over 2^20 is exact in float, so later checks
    // can compare with ==.
    AudioWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, 2, 48000.0, error)) << error;
    std::vector<float> data(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i)
    {
        data[size_t(i) * 2] = float(i + 1) / 1048576.0f;
        data[size_t(i) * 2 + 1] = -float(i + 1) / 1048576.0f;
    }
    ASSERT_TRUE(w.write(data.data(), frames, error)) << error;
    ASSERT_TRUE(w.commit(error)) << error;
}

std::vector<float> readAll(const std::string& path, int& channels)
{
    AudioReader r;
    std::string error;
    EXPECT_TRUE(r.open(path, error)) << error;
    channels = r.channels();
    // read returns the number of frames it read; each block contributes n * channels samples.
    std::vector<float> all, block(size_t(channels) * 100);
    int64_t n;
    while ((n = r.read(block.data(), 100, error)) > 0)
        all.insert(all.end(), block.begin(), block.begin() + n * channels);
    // The loop stops on any n <= 0; only 0 means a clean end of file.
    EXPECT_EQ(n, 0) << error;
    return all;
}

} // namespace

#if !defined(_WIN32)
TEST(HostToolAudio, AFloatWavCarriesTheHeaderItsFormatAsksFor)
{
    // A non-PCM WAV: a format chunk of 18 bytes ending in its extension size (0), a fact chunk with the
    // frame count, then the samples as they were given; readers open it without a warning.
    Scratch s;
    writeRamp(s / "ramp.wav", 300);
    const std::string bytes = slurp(s / "ramp.wav");
    // 58 header bytes = 12 (RIFF/WAVE) + 26 (fmt and its 18 bytes) + 12 (fact) + 8 (data header),
    // followed by 300 frames of 2 channels x 4 bytes.
    ASSERT_EQ(bytes.size(), 58u + 300u * 8u);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size excludes the 8 bytes of the RIFF id and size field.
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u16(20), 3u); // IEEE float
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    // Byte rate = 48000 frames x 8 bytes; block align 8 and 32 bits per sample follow from two
    // float channels.
    EXPECT_EQ(u32(28), 48000u * 8u);
    EXPECT_EQ(u16(32), 8u);
    EXPECT_EQ(u16(34), 32u);
    EXPECT_EQ(u16(36), 0u);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    // The fact chunk starts at 38; its size field is at 42 and its frame count at 46.
    EXPECT_EQ(u32(46), 300u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(u32(54), 300u * 8u);
    float first;
    std::memcpy(&first, bytes.data() + 58, 4);
    // The first sample is frame 0 of channel 0: 1/2^20.
    EXPECT_EQ(first, 1.0f / 1048576.0f);
    int channels = 0;
    // 300 frames x 2 channels = 600 samples.
    EXPECT_EQ(readAll(s / "ramp.wav", channels).size(), 600u);
    AudioReader r;
    std::string error;
    ASSERT_TRUE(r.open(s / "ramp.wav", error)) << error;
    EXPECT_EQ(r.frames(), 300);
    EXPECT_EQ(r.declaredFrames(), 300);
}
#endif

#if !defined(_WIN32)
// The longest audio each type's header can count: 4 GiB of bytes in a WAV's RIFF size and an AIFF's
// FORM size, 2^36 - 1 frames in a FLAC stream's frame count. A writer refuses the first frame past it
// before it takes a byte, and a type without a header has no limit.
TEST(HostToolAudio, EachTypeIsWrittenOnlyAsFarAsItsHeaderCounts)
{
    Scratch s;
    // wavRoom = 4294967295 - 58 = 4294967237, so stereo float (8 bytes a frame) allows 536870904
    // frames; the FORM size excludes 8 of AIFF's 54 header bytes, and 1 more is kept for the pad
    // byte.
    const int64_t wavRoom = 0xFFFFFFFFll - 58, aiffRoom = 0xFFFFFFFFll - (54 - 8) - 1; // header, pad byte
    struct Case
    {
        const char* name;
        int channels;
        int64_t limit;
        const char* words;
    } cases[] = {
        {"x.wav", 2, wavRoom / 8, "the audio is too long for a WAV file (4 GiB)"},
        {"x.wav", 1, wavRoom / 4, "the audio is too long for a WAV file (4 GiB)"},
        {"x.aif", 2, aiffRoom / 6, "the audio is too long for an AIFF file (4 GiB)"},
        {"x.aiff", 1, aiffRoom / 3, "the audio is too long for an AIFF file (4 GiB)"},
        {"x.flac", 2, (int64_t(1) << 36) - 1, "the audio is too long for a FLAC file (68719476735 frames)"},
        {"x.f32", 2, std::numeric_limits<int64_t>::max(), ""},
    };
    const std::vector<float> block(64, 0.25f);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.channels));
        AudioType type;
        std::string error;
        ASSERT_TRUE(audioTypeOf(c.name, type, error)) << error;
        // frameLimit returns the int64 maximum for raw files, which means no limit.
        EXPECT_EQ(frameLimit(type, c.channels), c.limit);
        if (c.limit == std::numeric_limits<int64_t>::max())
            continue;
        // Past the limit by one frame, on a device that takes anything: refused, and nothing is read
        // from the block (which holds a few frames only).
        fs::remove(s / c.name);
        // A symlink to /dev/null lets the writer be driven to the limit without filling the disk.
        fs::create_symlink("/dev/null", s / c.name);
        AudioWriter w;
        ASSERT_TRUE(w.open(s / c.name, c.channels, 44100.0, error)) << error;
        // One frame first, then `limit` more, makes limit + 1 frames: exactly one past what the
        // header can count.
        ASSERT_TRUE(w.write(block.data(), 1, error)) << error;
        EXPECT_FALSE(w.write(block.data(), c.limit, error));
        // The message must match exactly: the path, then the type's own limit text.
        EXPECT_EQ(error, "cannot write " + (s / c.name) + ": " + c.words);
    }
    // What the limits count with: libsndfile's AIFF header ahead of the audio.
    AudioWriter w;
    std::string error;
    ASSERT_TRUE(w.open(s / "small.aif", 2, 44100.0, error) && w.write(block.data(), 10, error) && w.commit(error))
        << error;
    // 54 + 10 x 6 = 114 bytes, so the AIFF writer uses a 54-byte header and 3 bytes per sample.
    EXPECT_EQ(fs::file_size(s / "small.aif"), 54u + 10u * 6u);
}

#endif

TEST(HostToolAudio, TheRenderLoopAlignsALatentPluginWithItsInput)
{
    Scratch s;
#if defined(_WIN32)
    // On Windows only the raw type is used, matching the type tests, which check the headed types
    // only on other systems.
    const std::string ext = ".f32";
#else
    const std::string ext = ".wav";
#endif
    const int frames = 1000, latency = 77;
    writeRamp(s / ("in" + ext), frames);
    // A plug-in that delays by `latency` frames and sees at most the block size per call.
    for (bool raw : {false, true})
        for (int blockSize : {1, 64, 512, 4096})
        {
            SCOPED_TRACE(testing::Message() << "raw " << raw << " block " << blockSize);
            // Each channel's line starts with `latency` zeros; pushing the input, reading from the
            // front and then dropping n makes each output the input from 77 frames earlier.
            std::vector<std::vector<float>> line(2, std::vector<float>(latency, 0.0f));
            int largest = 0;
            ProcessBlock delay = [&](const float* const* in, float* const* out, int channels, int n, std::string&) {
                largest = std::max(largest, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        line[size_t(c)].push_back(in[c][i]);
                        out[c][i] = line[size_t(c)][size_t(i)];
                    }
                for (int c = 0; c < channels; ++c)
                    line[size_t(c)].erase(line[size_t(c)].begin(), line[size_t(c)].begin() + n);
                return true;
            };
            AudioReader in;
            AudioWriter out;
            std::string error;
            // The channel count and rate are passed in for the raw case, whose file has no header
            // to supply them.
            ASSERT_TRUE(in.open(s / ("in" + ext), error, 2, 48000.0)) << error;
            ASSERT_TRUE(out.open(s / ("out" + ext), 2, in.sampleRate(), error)) << error;
            RenderTotals totals;
            // Without raw, the loop must remove the plug-in's delay so the output lines up with
            // the input at the same length; with raw, the delay is kept and the output still has
            // 1000 frames.
            ASSERT_TRUE(renderStream(in, out, {blockSize, latency, raw}, delay, totals, error)) << error;
            ASSERT_TRUE(out.commit(error)) << error;
            EXPECT_LE(largest, blockSize);
            EXPECT_EQ(totals.inputFrames, frames);
            EXPECT_EQ(totals.outputFrames, frames);
            int channels = 0;
            std::vector<float> got = readAll(s / ("out" + ext), channels);
            ASSERT_EQ(channels, 2);
            ASSERT_EQ(got.size(), size_t(frames) * 2);
            for (int i = 0; i < frames; ++i)
            {
                // Trace: raw with i = 77 gives source 0, so 1/2^20; i below 77 gives silence;
                // non-raw i = 0 already gives 1/2^20.
                int source = raw ? i - latency : i;
                float expected = source < 0 ? 0.0f : float(source + 1) / 1048576.0f;
                ASSERT_EQ(got[size_t(i) * 2], expected) << i;
                ASSERT_EQ(got[size_t(i) * 2 + 1], -expected) << i;
            }
            // The input peak is 1000/2^20, about -60.41 dBFS.
            EXPECT_NEAR(totals.input.peakDb(), 20.0 * std::log10(1000.0 / 1048576.0), 1e-9);
        }
}

#if !defined(_WIN32)
// A raw file has no header: one cut while it is read is said to be, with what it held when opened.
TEST(HostToolAudio, ARawFileCutWhileItIsReadIsToldSo)
{
    // A fixed folder outside Scratch, so it is not emptied first; the file is rewritten whole
    // below.
    const fs::path dir = fs::current_path() / "hosttool_scratch" / "RawCut";
    fs::create_directories(dir);
    const fs::path path = dir / "in.f32";
    {
        std::ofstream out(path, std::ios::binary);
        // 1000 stereo frames of 8 bytes make an 8000-byte file.
        const std::vector<float> frames(1000 * 2, 0.25f);
        out.write(reinterpret_cast<const char*>(frames.data()), std::streamsize(frames.size() * sizeof(float)));
    }
    AudioReader in;
    std::string error;
    ASSERT_TRUE(in.open(path.string(), error, 2, 44100.0)) << error;
    std::vector<float> block(300 * 2);
    ASSERT_EQ(in.read(block.data(), 300, error), 300) << error;
    // The file is cut to 400 frames (3200 bytes) after 300 frames have been read.
    fs::resize_file(path, 400 * 8);
    int64_t total = 300;
    for (int64_t n; (n = in.read(block.data(), 300, error)) > 0;)
        total += n;
    // The reads that follow return only the 100 frames still present.
    EXPECT_EQ(total, 400);
    EXPECT_EQ(in.endNote(), "note: " + path.string()
                                + " was cut short while it was read: 1000 frames when it was opened, 400 read; the frames "
                                  "read are rendered");
}
#endif

TEST(HostToolAudio, AFailedRenderLeavesTheOldFile)
{
    Scratch s;
    std::string target = s / "out.f32";
    spit(target, "old");
    // 4096 zero bytes make 1024 mono float frames.
    spit(s / "in.f32", std::string(4096, '\0'));
    AudioReader in;
    AudioWriter out;
    std::string error;
    ASSERT_TRUE(in.open(s / "in.f32", error, 1, 44100.0)) << error;
    ASSERT_TRUE(out.open(target, 1, 44100.0, error)) << error;
    RenderTotals totals;
    ProcessBlock failing = [&](const float* const*, float* const*, int, int, std::string& e) {
        e = "the plug-in failed";
        return false;
    };
    // A failing plug-in makes renderStream return false with the plug-in's own message unchanged.
    EXPECT_FALSE(renderStream(in, out, {256, 0, false}, failing, totals, error));
    EXPECT_EQ(error, "the plug-in failed");
    // Discarding the writer after the failure leaves the old target and no temporary file.
    out.discard();
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(entries(s.dir), (std::vector<std::string>{"in.f32", "out.f32"}));
}

TEST(HostToolAudio, LevelsLeaveOutSamplesThatAreNotNumbersAndSayHowMany)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        std::vector<float> samples;
        std::string text;
    };
    // 0.5 gives 20 log10 0.5 = -6.02 dB for both peak and RMS, so the crest is 0; NaN and
    // infinities are counted, not measured, with singular or plural wording.
    const Case cases[] = {
        {{0.5f, -0.5f}, "peak   -6.02 dBFS   RMS   -6.02 dBFS   crest   0.00 dB"},
        {{0.5f, nan, -0.5f}, "peak   -6.02 dBFS   RMS   -6.02 dBFS   crest   0.00 dB; 1 sample is not a finite number "
                             "(NaN or infinity) and is left out"},
        {{0.0f, 0.0f}, "silent"},
        {{}, "no samples"},
        {{nan, -inf, 0.0f}, "silent; 2 samples are not finite numbers (NaN or infinity) and are left out"},
        // None finite is not silence; and full scale of the format's range has no crest below zero.
        {{nan, inf}, "no finite sample; 2 samples are not finite numbers (NaN or infinity) and are left out"},
        {std::vector<float>(40000, 3e38f), "peak  769.54 dBFS   RMS  769.54 dBFS   crest   0.00 dB"},
    };
    for (const Case& c : cases)
    {
        LevelMeter m;
        // add takes a pointer and a count, so the empty vector passes a zero count.
        m.add(c.samples.data(), c.samples.size());
        EXPECT_EQ(m.text(), c.text);
    }
}
