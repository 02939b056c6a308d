#pragma once
// What every host tool of the project shares, whatever plug-in format it loads: checked command-line
// options, files written through a temporary file and a rename, audio files read and written in
// blocks with the format taken from the extension, state files read with a size limit, and the render
// loop that streams a file through a plug-in and lines its output up with its input.
//
// The rules every tool follows:
// - exit status 0 when everything asked for was done, 1 when something failed, 2 for a bad command
//   line (unknown option, missing or bad value, unknown preset, parameter or output type), with a
//   one-line message on stderr; the output type is checked before the plug-in is loaded;
// - presets and parameters are named by number or identifier, or by name without regard to case;
// - an existing file is only ever replaced by a complete, checked new one (SafeFile), and a command
//   with several outputs replaces none unless all were written and can replace their files
//   (SafeFile::commitAll puts back what one replaced when a later one cannot);
// - a state file larger than the limit, empty, or not a plain file is refused with the reason;
// - audio is streamed in blocks; output is aligned with the input unless the raw stream is asked for.
//
// - a command never names one file twice among its outputs, nor an input as an output, however the
//   path is spelled (links, "./", other folders): it is refused with status 2 before anything is read
//   or written; a folder where a file is wanted fails with status 1 ("it is a folder"), whether it is
//   an input or an output;
// - inputs are opened and read once, so that a named pipe serves as an input;
// - a temporary file is removed when the tool is stopped by any signal that ends a process by default
//   (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1...), which then ends it as it would have (exit
//   status 128 + the signal's number); a write past the file-size limit is an ordinary write error
//   (status 1, "File too large"), not a signal;
// - when an output is the standard output, everything the tool reports goes to the standard error, so
//   that the standard output carries the data alone;
// - a report that the stream it goes to did not take (the standard output full or closed, or the
//   standard error once the standard output carries data) is a failure: status 1 (2 for a command
//   whose 1 has a meaning of its own, vst2host compare's "different"), with a line on the standard
//   error that names the stream and the files written all the same;
// - an output type whose header is completed at the end (.wav, .flac, .aiff) is refused with status
//   2, before anything is written, for an output that cannot seek back to its start: a pipe, a
//   terminal, a standard output appended to;
// - the same named pipe given twice is refused with status 2, as an output that names an input is.
//
// Errors are returned as false with a message for the user in `error`; only the command line's checks
// throw (UsageError, Failure), so that a tool's main turns them into its exit status in one place.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hosttool {

struct FlacLayout; // what a FLAC file's header says (audioheaders.h)
class FlacFrameWalk; // whether a FLAC file's frames follow one another (audioheaders.h)

// Exit statuses of every host tool.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// Block sizes a tool accepts: what hosts use.
constexpr int minBlockSize = 1;
constexpr int maxBlockSize = 16384;

// Sample rates a tool renders at, given with --rate or read from a file's header.
constexpr double minSampleRate = 1000.0;
constexpr double maxSampleRate = 1000000.0;

// State files larger than this are refused without being read (a plug-in state is a few kilobytes).
constexpr uint64_t stateFileLimit = 1u << 20;

// ---- Options

// A bad command line; what() is the one-line message.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A command that cannot be done for a reason found before any work (a folder where a file is
// wanted); what() is the one-line message, and the exit status is 1.
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Trims spaces and tabs from both ends.
std::string trimmed(const std::string& text);

// "NAME=VALUE" split at its first '=' (or, with `atLast`, its last one, so that a name may hold '=');
// false, with name and value untouched, when there is none.
bool splitNameValue(const std::string& text, std::string& name, std::string& value, bool atLast = false);

// The start of every tool's command line: without a command the help goes to stderr (status 2 is
// returned); "help", "--help" and "-h" print it to stdout (status 0 is returned). Otherwise -1 is
// returned and command holds argv[1].
int helpOrCommand(int argc, char** argv, const std::string& help, std::string& command);

// A tool's main: runs run(argc, argv); a UsageError prints its message and gives status 2, a Failure
// its message and status 1, any other error "<tool>: <message>" and status 1. A standard stream that
// is closed is held by a descriptor that takes no writes (so that no file the tool opens takes its
// place), SIGXFSZ and SIGPIPE are ignored (a write past the file-size limit, or into a pipe whose
// reader is gone, fails as a write), and a failed write or flush of the reports raises the status to
// the command's reportFailure (1 unless it says otherwise) with "<tool>: cannot write the standard
// output|error: <reason>[; written all the same: <files>]".
int toolMain(const char* tool, int argc, char** argv, int (*run)(int, char**));

class Options;
struct RenderOptions;

// A file a command names, and what for: `role` names it in messages ("the input", "--save-state").
struct NamedFile
{
    enum Use
    {
        input,  // read; a folder fails
        output, // written; a folder fails
        plugin, // the plug-in's library, loaded: only never written
    };
    std::string path;
    std::string role;
    Use use = input;
};
using FileList = std::vector<NamedFile>;

// Fails (Failure) when an input or output names a folder: "cannot read|write X: it is a folder"; on
// Windows also when Windows takes its name for a device (NUL.f32, COM1.txt; the bare NUL is a device
// and is written as one).
void refuseFolders(const FileList& files);
// Refuses (UsageError) an output that is the same file as an input or as another output, however the
// two are spelled: "the output x.wav is the same file as the input ./x.wav; nothing was read or
// written", and a named pipe given twice, which gives its stream once. Nothing is opened: existing
// files are told apart by device and file number, files to be made by their folder's and their own
// name, after following symbolic links as a write would.
void refuseSameFiles(const FileList& files);
// Refuses (UsageError) an input or output named by an empty word.
void refuseEmptyNames(const FileList& files);
// Whether an output at `path` can seek back to its start, for a header completed at the end: a file
// written through a temporary file can; a pipe, a terminal, or a standard output opened for
// appending (or that a shell wrote to before) cannot. A device is asked without being waited for.
bool outputCanSeek(const std::string& path);
// The files committed so far (SafeFile), as their commands named them.
const std::vector<std::string>& filesWritten();
// Whether writing to `path` writes to this process's standard output (a link to /dev/stdout, the file
// or pipe the standard output is; a terminal or other device only when named as the standard output).
bool writesToStandardOutput(const std::string& path);
// When an output among `files` is the standard output, moves what the tool prints from then on to the
// standard error, and keeps the standard output for the data that SafeFile writes to those outputs.
// POSIX only.
void keepStandardOutputForData(const FileList& files);
// Whether keepStandardOutputForData moved the reports to the standard error.
bool reportsMovedToStandardError();
// Whether two paths name the same file (or, for files not there yet, the same name in the same
// folder), as refuseSameFiles judges it.
bool sameFile(const std::string& a, const std::string& b);

// One sub-command of a tool: `name` as typed after the tool, then `arguments` positional arguments
// (shown as `usage` in the message when their number is wrong) and its options. Empty functions are
// skipped.
struct Command
{
    std::string name;
    size_t arguments = 0;
    std::string usage;                                          // e.g. "render <bundle> <input> <output> [options]"
    std::function<Options()> options;                           // none when empty
    std::function<void()> checkOptions;                         // after parsing, before counting the arguments
    std::function<FileList(const std::vector<std::string>&)> files; // what it reads and writes, checked next
    std::function<void(const std::vector<std::string>&)> check; // after the files
    std::function<int(const std::vector<std::string>&)> run;    // the exit status
    int reportFailure = exitFailed; // the status, at least, when its report was not taken (toolMain)
};

// A tool's commands and its help (printed by helpOrCommand).
struct CommandTable
{
    std::string tool;
    std::string help;
    std::vector<Command> commands;
};

// What every tool answers to "edit" when this build of it opens no editor window (status 2).
std::string noEditorWindow();

// "edit --seconds X", alike in every tool that opens an editor window: how long it stays open.
constexpr double editorSeconds = 30.0;
constexpr double maxEditorSeconds = 24 * 3600.0;
constexpr const char* editorSecondsHelp =
    "how long the editor stays open, in seconds (fractions too; default 30; 0 closes it at once)";

// Picks the command argv[1] names (after the help, as helpOrCommand). "--help" or "-h" among its
// words prints the command's usage and options (status 0). Otherwise parses its options and checks
// its arguments and files (throwing UsageError: unknown command or option, wrong count, an empty
// name, the same file twice, the command's own checks; Failure: a folder), moves its reports away
// from a standard output that an output names, then runs it and returns its status. Mistakes in the
// words typed point at "<tool> help".
int runCommand(const CommandTable& table, int argc, char** argv);

// A whole decimal number (optional sign, digits, nothing else) within [lo, hi]. Throws UsageError
// naming `what` (e.g. "--block") otherwise.
int64_t parseInteger(const std::string& what, const std::string& text, int64_t lo, int64_t hi);
// A finite decimal number within [lo, hi], with a point as the decimal mark whatever the locale.
double parseNumber(const std::string& what, const std::string& text, double lo, double hi);

// The options of one sub-command, declared with where their values go, then parsed in one call.
// Options may come before, between or after the positional arguments, as "--name value" or
// "--name=value"; "--" ends the options. An option given twice is refused unless it is a list.
class Options
{
public:
    Options& flag(const std::string& name, bool& target, const std::string& help);
    Options& integer(const std::string& name, int& target, int lo, int hi, const std::string& help);
    Options& number(const std::string& name, double& target, double lo, double hi, const std::string& help);
    Options& text(const std::string& name, std::string& target, const std::string& help,
                  const std::string& valueName = "TEXT");
    // May be given any number of times; the values are appended in order.
    Options& list(const std::string& name, std::vector<std::string>& target, const std::string& help,
                  const std::string& valueName = "TEXT");
    // The options every tool takes to set the plug-in up: --preset NAME|INDEX and --param
    // NAME|ID=VALUE (repeatable), listed by the tool's "info"; `withState` when the command also
    // loads a state (--state), which the parameters are set after as well.
    Options& presetAndParams(std::string& preset, std::vector<std::string>& params, bool withState);
    // An old spelling of the option `name`, still accepted in its place (the help shows `name` only).
    Options& alias(const std::string& oldName, const std::string& name);
    // --block N, the frames of each call into the plug-in, and with `announced` --max-block N, the
    // largest block announced to it.
    Options& blockSizes(RenderOptions& r, bool announced);
    // --raw (keeping the plug-in's latency in the output), and --channels and --rate of a raw input.
    Options& rawStream(RenderOptions& r);
    // --channels and --rate of raw inputs alone.
    Options& rawLayout(RenderOptions& r);

    // Parses argv[first] onwards into the targets; returns the positional arguments. Throws
    // UsageError on an unknown option, a missing value, a bad value or a repeated option; an unknown
    // option's message ends with `hint` when one is given.
    std::vector<std::string> parse(int argc, const char* const* argv, int first, const std::string& hint = "") const;
    // One line per option: "  --name VALUE   help".
    std::string help() const;

private:
    // An option that takes a value, handed to `set` (which throws UsageError when it is bad).
    Options& value(const std::string& name, const std::string& valueName, const std::string& help,
                   std::function<void(const std::string&)> set);

    struct Option
    {
        std::string name;
        std::string help;
        std::function<void(const std::string&)> set; // empty for flags
        bool* flagTarget = nullptr;
        bool repeatable = false;
        std::string valueName;
    };
    std::vector<Option> _options;
    std::vector<std::pair<std::string, std::string>> _aliases;
};

// A preset or a parameter as a tool lists it: `key` the number or identifier the plug-in gives it,
// `name` its name (may be empty).
struct Named
{
    std::string key;
    std::string name;
};

// The index in `items` of the item `text` names, by its key (whole numbers compared as numbers) or
// else by its name, both without regard to case nor to spaces at either end. Throws UsageError listing the items otherwise
// ("--preset: no preset "x"; the presets are 0 "Default", ...").
size_t findNamed(const std::vector<Named>& items, const std::string& text, const std::string& option,
                 const std::string& what);

// One --param NAME|ID=VALUE, resolved: the parameter's index in the list given, VALUE from 0 to 1.
struct ParamSetting
{
    size_t index;
    double value;
};
// Resolves --param values against the plug-in's parameters (name and value trimmed); throws
// UsageError on a malformed pair, a value out of range or an unknown parameter.
std::vector<ParamSetting> parseParamSettings(const std::vector<Named>& params, const std::vector<std::string>& texts);

// The help's paragraph on audio files, true to what this build reads and writes.
std::string audioFilesHelp();

// ---- Plug-in libraries

// "cannot load <path>: <reason>", the one way every tool reports a library it cannot load; a reason
// from the system's loader that starts with the path again (dlerror's) is given without it.
std::string cannotLoad(const std::string& path, const std::string& reason);
// The path to hand the system's loader for a library the user named: one without a folder is taken
// in the current folder, as every other file the tools name, not searched for among the system's.
std::string loaderPath(const std::string& path);
// cannotLoad with the reason the system's loader gave for its last failure (dlerror, or the text of
// the Windows error).
std::string cannotLoad(const std::string& path);

// ---- Files written safely

// A file written into a temporary file beside its target and renamed over the target only after a
// complete, checked write, flush and close: a failed write leaves what was there untouched, and the
// temporary file is removed. A target that exists and is not a regular file (a device such as
// /dev/null, a pipe) is written directly, since there is nothing to keep. A folder is refused. A
// symbolic link is written through: its target is replaced (the temporary file sits beside that
// target) and the link stays. The temporary file's name stays within the file-name limit whatever
// the length of the target's name.
//
// Several outputs of one command are written, then each flushed, and only then committed, so that a
// failure in any of them replaces none.
//
// While a temporary file exists, every signal that ends a process by default removes it before it
// ends the process as it would have (a signal the process was told to ignore, or that someone else
// handles, is left alone). On Windows a console's interruption does the same (hosttool_win32.h).
//
// A target that keepStandardOutputForData found to be the standard output is written directly to it;
// when that is a regular file (a shell's 1<>, which does not empty it), the file is cut where the
// writing starts, so that it ends where the data ends.
class SafeFile
{
public:
    SafeFile() = default;
    ~SafeFile(); // discards unless committed
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    bool open(const std::string& target, std::string& error);
    bool write(const void* data, size_t size, std::string& error);
    // Writes at a position from the file's start (a header patched at the end); the next write
    // continues after it. Fails on a target that cannot seek (a pipe).
    bool writeAt(uint64_t offset, const void* data, size_t size, std::string& error);
    // Whether the open file can be written out of order from its start: not a pipe or a terminal,
    // not opened for appending, and at its start.
    bool seekable() const;
    // Flushes to the disk and closes; the target is not replaced yet (discard() still can).
    bool flush(std::string& error);
    // Flushes (unless done) and renames over the target.
    bool commit(std::string& error);
    // Closes and removes the temporary file, wherever its folder was moved meanwhile; the target is
    // left as it was. A temporary file that cannot be removed (its folder turned unwritable) is named:
    // the first form adds "; the temporary file X could not be removed (why)" to `error` and returns
    // false, the second prints it as a note on stderr.
    bool discard(std::string& error);
    void discard();
    // Flushes and commits `files` as one: none replaces its target unless all can. The targets are
    // replaced in order, what each but the last held kept under a second name beside it until the
    // last is in place; when a replacement fails, the targets replaced before it get what they held
    // back (or are removed, when they held nothing), `error` says why and `failed` (when given) is the
    // index of the file that failed. Every file is discarded on failure, and what could not be removed
    // is named in `error` (or, after a success, in a note on stderr). Stopping signals wait until it
    // is done (POSIX).
    static bool commitAll(const std::vector<SafeFile*>& files, std::string& error, size_t* failed = nullptr);

    // The open file's descriptor, for libraries that write through one; -1 when not open.
    int descriptor() const { return _fd; }
    const std::string& target() const { return _target; }

private:
    // Makes the temporary file in `folder` (POSIX: with `mode`); false with errno set.
    bool makeTemporary(const std::string& folder, unsigned mode);
    bool renameTemporary(std::string& why);
    // POSIX: writes the temporary file again beside the target, whose folder now leads to another
    // file system, and renames it over the target there.
    bool renameAcross(std::string& why);
    // Removes the temporary file; empty when done, else what is left and why.
    std::string removeTemporary();
    // Lets go of the temporary file (renamed or removed): its watch and its folder.
    void forgetTemporary();

    // The steps of commitAll; each sets `failed` to the file it stopped at.
    static bool flushAll(const std::vector<SafeFile*>& files, std::string& error, size_t& failed);
    // Keeps what the targets but the last hold under second names (keepOld), in `kept`.
    static bool keepTargets(const std::vector<SafeFile*>& files, std::vector<std::string>& kept, std::string& error,
                            size_t& failed);
    // Commits each in turn; when one fails, the ones before it are put back.
    static bool replaceTargets(const std::vector<SafeFile*>& files, std::vector<std::string>& kept,
                               std::string& error, size_t& failed);
    // Gives a committed target what it held (`kept`, or no file), adding to `error` when it cannot.
    void putBack(std::string& kept, std::string& error);
    // Removes the second names; empty when done, else what is left and why.
    static std::string removeKept(const std::vector<std::string>& kept);

    int _fd = -1;
    bool _direct = false;
    bool _flushed = false;
    std::string _target;        // as the user named it
    std::string _renameTarget;  // where the chain of links ends
    std::string _temporary;     // the temporary file's path, as made
    std::string _temporaryName; // its name in its folder
    int _folder = -1;           // POSIX: its folder, held open
    std::string _folderKey;     // Windows: its folder's volume and file index
    int _watch = -1;            // its place among those a signal removes
};

// Writes bytes to a file safely (SafeFile); false with the reason in `error` when anything failed.
bool writeFileSafely(const std::string& target, const void* data, size_t size, std::string& error);

// ---- State files

// Reads a whole state file of at most `limit` bytes. Refuses, with the reason in `error`: a missing
// or unreadable file, a folder, an empty file and a larger one (a larger file is not read).
bool readStateFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t limit = stateFileLimit);

// ---- Audio files

// Audio file types, chosen by the file's extension: ".wav" 32-bit float WAV (its format chunk with the
// extension size that non-PCM WAV files carry, and a fact chunk), ".flac" 24-bit FLAC,
// ".aif"/".aiff" 24-bit AIFF, ".f32"/".raw" headerless interleaved 32-bit float (its channel count and
// rate given by the caller). Builds without libsndfile (Windows) have the raw type only.
enum class AudioType
{
    raw,
    wav,
    flac,
    aiff
};

// The extension of the last part of `path`, with its dot, in lower case; empty when it has none.
std::string extensionOf(const std::string& path);
// The type the extension of `path` names; false with a message listing the known extensions when this
// build cannot write or read it.
bool audioTypeOf(const std::string& path, AudioType& type, std::string& error);
// The type of an output named on the command line; throws UsageError (the message of audioTypeOf)
// when this build does not write it, so that a tool refuses it before it loads anything.
AudioType outputTypeOf(const std::string& path);
// A render's check of its input and output before anything is loaded (UsageError): the types of
// both known, an output that cannot seek (outputCanSeek) given a type that needs no seeking, and the
// layout of a raw input (refuseLayoutWithoutRawInput) given only for one.
void checkRenderTypes(const std::string& input, const std::string& output, const RenderOptions& options);
// Refuses (UsageError) --channels or --rate when none of `inputs` is raw: "--rate is for raw inputs
// (.f32, .raw); x.wav gives its own".
void refuseLayoutWithoutRawInput(const RenderOptions& options, const std::vector<std::string>& inputs);
// The most frames of `channels` channels a file of `type` holds: as far as its header's sizes count
// (4 GiB of audio in a .wav or an .aiff file, 2^36 - 1 frames in a .flac file); a raw file has no
// limit (INT64_MAX). AudioWriter refuses a frame past it before it writes anything of the block.
int64_t frameLimit(AudioType type, int channels);
// The extensions this build reads and writes, e.g. ".wav, .flac, .aif, .aiff, .f32, .raw".
std::string audioExtensions();

// Reads an audio file in blocks of interleaved float frames. The file is opened once and read from
// its start to its end, so a named pipe serves as well as a file.
class AudioReader
{
public:
    AudioReader();
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // Raw files take their layout from rawChannels and rawRate.
    bool open(const std::string& path, std::string& error, int rawChannels = 2, double rawRate = 44100.0);
    int channels() const { return _channels; }
    double sampleRate() const { return _rate; }
    // The file's length in frames: what it holds. Not known before the end of a raw stream from a
    // pipe, nor of a FLAC stream whose header does not give it (0 then).
    int64_t frames() const { return _frames; }
    bool lengthKnown() const { return _lengthKnown; }
    // What its header declares; more than frames() when the file was cut short (a FLAC file's
    // frames() are what it declares: what it holds is known once it is read).
    int64_t declaredFrames() const { return _declaredFrames; }
    // Reads up to maxFrames frames into `interleaved`; returns how many (0 at the end), or -1 with
    // `error` set. A FLAC stream cut inside a frame ends before that frame, and one whose frames do
    // not follow one another fails; a raw file's partial frame at its end is left out.
    int64_t read(float* interleaved, int64_t maxFrames, std::string& error);
    // Once read to its end: "note: ..." when it held fewer frames than its header declares, a FLAC
    // stream whose header gives no length was cut inside a frame, or a raw file ended in a partial
    // frame; empty otherwise.
    std::string endNote() const;
    void close();

private:
    void* _sndfile = nullptr;
    int _fd = -1;
    int _channels = 0;
    double _rate = 0.0;
    int64_t _frames = 0;
    int64_t _declaredFrames = 0;
    int64_t _framesRead = 0;
    int _partialBytes = 0;
    bool _ended = false;
    bool _lengthKnown = false;
    bool _cutInsideAFrame = false;
    bool _mpeg = false; // decoded by libsndfile's MPEG decoder, which prints to the standard error
    uint64_t _fileSize = 0;
    uint64_t _audioEnd = 0; // of a FLAC file: its size, less a tag that follows the audio
    std::unique_ptr<FlacLayout> _flac; // of a FLAC file
    std::unique_ptr<FlacFrameWalk> _frameWalk; // of a FLAC file
    std::string _path;
};

// Writes an audio file in blocks of interleaved float frames through a SafeFile: the target appears,
// complete, only when commit() succeeds.
class AudioWriter
{
public:
    AudioWriter() = default;
    ~AudioWriter(); // discards unless committed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    bool open(const std::string& path, int channels, double sampleRate, std::string& error);
    bool write(const float* interleaved, int64_t frames, std::string& error);
    // Completes the header and flushes; the target is replaced only by commit() (or by committing
    // file() with other outputs, SafeFile::commitAll).
    bool finish(std::string& error);
    bool commit(std::string& error);
    // As SafeFile::discard.
    bool discard(std::string& error);
    void discard();
    SafeFile& file() { return _file; }

private:
    SafeFile _file;
    void* _sndfile = nullptr;
    int _channels = 0;
    uint32_t _rate = 0;
    int64_t _frames = 0;
    AudioType _type = AudioType::raw;
};

// Peak and RMS levels, gathered block by block. Samples that are not finite numbers (NaN, infinity)
// are counted apart and left out of the levels.
struct LevelMeter
{
    double peak = 0.0;
    double sumOfSquares = 0.0;
    uint64_t samples = 0;   // finite ones
    uint64_t notFinite = 0; // NaN or infinite

    void add(const float* samples, size_t count);
    double peakDb() const;   // -inf for silence
    double rmsDb() const;    // -inf for silence
    double crestDb() const;  // peak over RMS; 0 for silence
    // "peak -1.01 dBFS   RMS -16.09 dBFS   crest 15.08 dB", "silent" (finite samples, all zero), "no
    // finite sample" or "no samples"; then, when there were any,
    // the samples that are not finite, in words.
    std::string text() const;
};

// ---- Rendering

// One call of the plug-in: `frames` (at most the render's block size) planar frames of `channels`
// channels from `in` to `out` (distinct buffers). Returns false to stop the render, with `error` set.
using ProcessBlock = std::function<bool(const float* const* in, float* const* out, int channels, int frames,
                                        std::string& error)>;

struct RenderSettings
{
    int blockSize = 512; // frames per call
    int latency = 0;     // the plug-in's latency in frames
    // Aligned (the default): the first `latency` output frames are dropped and the input is followed
    // by `latency` frames of silence, so the output has the input's length and lines up with it.
    // Raw: the plug-in's output stream as it came, as long as the input.
    bool raw = false;
};

// The render options every tool takes (Options::presetAndParams, blockSizes, rawStream).
struct RenderOptions
{
    std::string preset;
    std::vector<std::string> params;
    int block = 512;
    int maxBlock = 0; // the announced block; 0 for --block
    bool raw = false;
    int channels = 2;      // of a raw input
    double rate = 44100.0; // of a raw input
    std::string layoutOption; // the first of --channels and --rate given; empty when neither was

    // The block size announced to the plug-in, and the frames of each call (at most that).
    int announcedBlock() const { return maxBlock > 0 ? maxBlock : block; }
    int callFrames() const { return block < announcedBlock() ? block : announcedBlock(); }
    RenderSettings settings(int64_t latency) const;
};

struct RenderTotals
{
    int64_t inputFrames = 0;
    int64_t outputFrames = 0;
    LevelMeter input;
    LevelMeter output;
};

// Streams every frame of `in` through `process` into `out` (which the caller commits afterwards).
bool renderStream(AudioReader& in, AudioWriter& out, const RenderSettings& settings, const ProcessBlock& process,
                  RenderTotals& totals, std::string& error);

// ---- Planar renders (the host libraries' render functions for the tests)

// One call of a planar render: `frames` frames from `in` (a copy of the input's block, which the
// plug-in may write) to `out`, the block starting at frame `from` of the input.
using PlanarCall = std::function<void(float* const* in, float* const* out, int frames, size_t from)>;

// Renders planar `input` (every channel as long as the first) into `output` (made as long, zeros
// first) in calls of at most `block` frames. In place, each call's outputs are its inputs, copied
// into `output` after the call. An empty input gets one call of no frames when `callWhenEmpty`.
void renderPlanar(const std::vector<std::vector<float>>& input, std::vector<std::vector<float>>& output, int block,
                  bool inPlace, bool callWhenEmpty, const PlanarCall& call);

// ---- The render commands' common steps; each prints what went wrong to stderr.

// Opens `path` as a render input (raw files read as `channels` at `rate`); only mono and stereo, at a
// rate from minSampleRate to maxSampleRate.
bool openRenderInput(AudioReader& in, const std::string& path, int channels, double rate);

// A note when the latency is not shorter than the input at `path`.
void noteLongLatency(int64_t latency, const AudioReader& in, const std::string& path, bool raw);

// Opens `outPath` in the input's layout, streams the input through `process` into it (noting on stderr
// an input that held less than its header declares, or ended in a partial frame), flushes it, runs
// `beforeCommit` (which writes and flushes the command's other outputs; false, after printing why,
// discards the render) and commits it together with `alongside`, those other outputs: all replace
// their files, or none ("...; <the others> not written either").
bool renderToFile(AudioReader& in, const std::string& outPath, const RenderSettings& settings,
                  const ProcessBlock& process, RenderTotals& totals, const std::function<bool()>& beforeCommit = {},
                  const std::vector<SafeFile*>& alongside = {});

// "1 channel", "2 channels".
std::string channelsText(int channels);
// "1 frame", "0 frames", "20000 frames".
std::string framesText(int64_t frames);

// "  input  peak ... RMS ... crest ..." for one side of a render.
void printLevels(const char* what, const LevelMeter& levels);

// Both sides' levels, a note when a 24-bit file clipped the output, and the file written.
void printRenderResult(const RenderTotals& totals, AudioType outType, const std::string& outPath);

// The render's first line, "<what>: N frames, 2 channels at 44100 Hz, block B[, <how>], latency L
// frames kept|compensated ...", then printRenderResult.
void printRenderSummary(const std::string& what, const RenderTotals& totals, const AudioReader& in, int block,
                        const char* how, int64_t latency, bool raw, AudioType outType, const std::string& outPath);

} // namespace hosttool
