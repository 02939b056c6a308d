/*
 * The shared command-line layer of the tools. An Options object collects entries, each either a
 * flag pointer or a setter, and parse walks the words after the command, resolving aliases and
 * handing each value to its setter; the setters convert and range-check through parseInteger and
 * parseNumber. runCommand looks up a command in its table, answers a help request, parses, checks
 * the argument count and the files, then runs the command. toolMain wraps all this: it fills
 * closed standard streams, turns write signals into errors, maps exceptions to exit statuses, and
 * reports an unflushable standard output.
 */
#include "hosttool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#else
#include "hosttool_win32.h"
#endif

namespace hosttool {

namespace {

// A word the user typed, as a message shows it: a control character (a newline, a tab) as an escape
// rather than as itself, so that the message stays one line.
std::string escaped(const std::string& text)
{
    std::string out;
    for (const char ch : text)
    {
        // The cast to unsigned keeps bytes of 0x80 and above positive, so UTF-8 sequences pass
        // through unchanged instead of being escaped.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7F)
        {
            // Eight bytes hold the five of "\xHH" and the terminator; byte 0x1B becomes \x1B.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
        else
            out += ch;
    }
    return out;
}

// The cut is taken before escaping, so a 100-byte value shows its first 40 bytes escaped, then
// "...", all in quotes.
std::string shown(const std::string& text)
{
    // A value is echoed in messages; keep a pasted megabyte from filling the terminal.
    return text.size() > 40 ? "\"" + escaped(text.substr(0, 40)) + "...\"" : "\"" + escaped(text) + "\"";
}

// Fixed format with no precision gives the shortest exact digits without an exponent: 0.0 prints
// "0", 1.0 prints "1", 1e-6 prints "0.000001".
std::string numberText(double v)
{
    char buffer[64];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return std::string(buffer, r.ptr);
}

} // namespace

std::string trimmed(const std::string& text)
{
    // Only spaces and tabs count as blank; "  a b\t" gives "a b", and an all-blank text gives "".
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// With atLast the split is at the last '=': "a=b=0.5" gives "a=b" and "0.5"; otherwise it gives
// "a" and "b=0.5". Name and value are left untouched when there is no '='.
bool splitNameValue(const std::string& text, std::string& name, std::string& value, bool atLast)
{
    const size_t eq = atLast ? text.rfind('=') : text.find('=');
    if (eq == std::string::npos)
        return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

int64_t parseInteger(const std::string& what, const std::string& text, int64_t lo, int64_t hi)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars takes a '-' but not a '+', so one leading '+' is skipped by hand; a lone "+" then
    // leaves nothing and fails.
    if (begin != end && *begin == '+')
        ++begin;
    int64_t v = 0;
    auto r = std::from_chars(begin, end, v);
    // The whole text must be consumed: "12x" stops at the x and is refused, and a value beyond
    // int64_t reports out of range and is refused too.
    bool whole = !text.empty() && r.ec == std::errc() && r.ptr == end;
    if (!whole || v < lo || v > hi)
        throw UsageError(what + ": " + shown(text) + " is not a whole number from " + std::to_string(lo) + " to "
                         + std::to_string(hi));
    return v;
}

double parseNumber(const std::string& what, const std::string& text, double lo, double hi)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    double v = 0.0;
    // from_chars reads the C locale's form whatever the process locale says.
    auto r = std::from_chars(begin, end, v, std::chars_format::general);
    // General format reads "inf" and "nan", so the isfinite test is what refuses them; a leading
    // space or comma decimal mark fails because from_chars stops before the end.
    bool number = !text.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(v);
    if (!number || v < lo || v > hi)
        throw UsageError(what + ": " + shown(text) + " is not a number from " + numberText(lo) + " to "
                         + numberText(hi) + " (with a point as the decimal mark)");
    return v;
}

// Only a pointer to target is kept, so target must outlive parse; the same holds for every
// reference captured by the setters below.
Options& Options::flag(const std::string& name, bool& target, const std::string& help)
{
    Option o;
    o.name = name;
    o.help = help;
    o.flagTarget = &target;
    _options.push_back(std::move(o));
    return *this;
}

Options& Options::value(const std::string& name, const std::string& valueName, const std::string& help,
                        std::function<void(const std::string&)> set)
{
    Option o;
    o.name = name;
    o.help = help;
    o.valueName = valueName;
    o.set = std::move(set);
    _options.push_back(std::move(o));
    return *this;
}

// The name is copied into the setter for the error message; since lo and hi are ints, a value that
// passes the range check fits in int.
Options& Options::integer(const std::string& name, int& target, int lo, int hi, const std::string& help)
{
    return value(name, "N", help,
                 [&target, name, lo, hi](const std::string& v) { target = int(parseInteger(name, v, lo, hi)); });
}

Options& Options::number(const std::string& name, double& target, double lo, double hi, const std::string& help)
{
    return value(name, "X", help, [&target, name, lo, hi](const std::string& v) { target = parseNumber(name, v, lo, hi); });
}

Options& Options::text(const std::string& name, std::string& target, const std::string& help,
                       const std::string& valueName)
{
    // An inline empty value such as "--preset=" reaches the setter as "" and is refused here.
    return value(name, valueName, help, [&target, name](const std::string& v) {
        if (v.empty())
            throw UsageError(name + " needs a value that is not empty");
        target = v;
    });
}

Options& Options::presetAndParams(std::string& preset, std::vector<std::string>& params, bool withState)
{
    return text("--preset", preset, "a factory preset by name or number (see info)", "NAME|INDEX")
        .list("--param", params,
              std::string("a parameter's normalised value from 0 to 1, set after ")
                  + (withState ? "any preset or state" : "any preset") + " (see info)",
              "NAME|ID=VALUE");
}

// parse applies aliases in the order given, so a later alias can rename the result of an earlier
// one; the duplicate check then sees old and new spellings as one option.
Options& Options::alias(const std::string& oldName, const std::string& name)
{
    _aliases.emplace_back(oldName, name);
    return *this;
}

Options& Options::blockSizes(RenderOptions& r, bool announced)
{
    integer("--block", r.block, minBlockSize, maxBlockSize, "frames per call into the plug-in (default 512)");
    // --max-block exists only when announced; otherwise the block size alone is registered.
    if (announced)
        integer("--max-block", r.maxBlock, minBlockSize, maxBlockSize,
                "the largest block announced to the plug-in (default: --block); longer blocks are split");
    return *this;
}

Options& Options::rawStream(RenderOptions& r)
{
    flag("--raw", r.raw, "keeps the plug-in's latency in the output instead of compensating it");
    return rawLayout(r);
}

Options& Options::rawLayout(RenderOptions& r)
{
    // Each notes that it was given, for the check that some input is raw.
    auto given = [&r](const char* name) {
        // Only the first layout option given is recorded, and the later refusal names that one.
        if (r.layoutOption.empty())
            r.layoutOption = name;
    };
    value("--channels", "N", "channels of a raw .f32 input (default 2)", [&r, given](const std::string& v) {
        r.channels = int(parseInteger("--channels", v, 1, 2));
        given("--channels");
    });
    // A rate in whole hertz, as a WAV header writes it.
    return value("--rate", "N", "sample rate of a raw .f32 input in hertz (default 44100)",
                 [&r, given](const std::string& v) {
                     // Parsed as an integer, so "44100.5" is refused even though the field is a
                     // double.
                     r.rate = double(parseInteger("--rate", v, int64_t(minSampleRate), int64_t(maxSampleRate)));
                     given("--rate");
                 });
}

void refuseLayoutWithoutRawInput(const RenderOptions& r, const std::vector<std::string>& inputs)
{
    // Nothing to check when no layout option was given or there are no inputs.
    if (r.layoutOption.empty() || inputs.empty())
        return;
    for (const std::string& input : inputs)
    {
        AudioType type;
        std::string error;
        // Any raw input, or any input whose type cannot be told, ends the check without an error;
        // only a list of known, non-raw types is refused, named by its first input.
        if (!audioTypeOf(input, type, error) || type == AudioType::raw)
            return;
    }
    throw UsageError(r.layoutOption + " is for raw inputs (.f32, .raw); " + inputs.front() + " gives its own");
}

Options& Options::list(const std::string& name, std::vector<std::string>& target, const std::string& help,
                       const std::string& valueName)
{
    Option o;
    o.name = name;
    o.help = help;
    o.valueName = valueName;
    // Repeatable options skip the duplicate check in parse, and each occurrence is appended in
    // order.
    o.repeatable = true;
    o.set = [&target](const std::string& v) { target.push_back(v); };
    _options.push_back(std::move(o));
    return *this;
}

std::vector<std::string> Options::parse(int argc, const char* const* argv, int first, const std::string& hint) const
{
    std::vector<std::string> positional;
    std::set<std::string> seen;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i)
    {
        std::string word = argv[i] != nullptr ? argv[i] : "";
        // A word is an option only if it starts with "--"; "-x", "-" and every word after "--" are
        // positional.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0)
        {
            positional.push_back(word);
            continue;
        }
        if (word == "--")
        {
            optionsEnded = true;
            continue;
        }
        std::string name = word, value;
        // The split is at the first '=', so "--param=a=0.5" gives the option "--param" and the
        // value "a=0.5".
        const bool inlineValue = splitNameValue(word, name, value);
        for (const auto& [oldName, newName] : _aliases)
            if (name == oldName)
                name = newName;
        const Option* option = nullptr;
        for (const Option& o : _options)
            if (o.name == name)
                option = &o;
        if (option == nullptr)
            throw UsageError("unknown option " + escaped(name) + (hint.empty() ? "" : " " + hint));
        // The set holds names after aliasing, so "--block 256 --block=512" is refused.
        if (!option->repeatable && !seen.insert(name).second)
            throw UsageError(name + " is given twice");
        if (option->flagTarget != nullptr)
        {
            if (inlineValue)
                throw UsageError(name + " takes no value");
            *option->flagTarget = true;
            continue;
        }
        // Without '=' the next word is the value whatever it looks like: "--preset --raw" sets the
        // preset to "--raw".
        if (!inlineValue)
        {
            if (i + 1 >= argc)
                throw UsageError(name + " needs a value");
            value = argv[++i];
        }
        option->set(value);
    }
    return positional;
}

std::string Options::help() const
{
    std::string out;
    for (const Option& o : _options)
    {
        std::string head = "  " + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
        // Names are padded to a 26-column field: "  --block N" (11 characters) gets 15 spaces; a
        // longer head gets two spaces so the help never touches it.
        if (head.size() < 26)
            head.resize(26, ' ');
        else
            head += "  ";
        out += head + o.help + "\n";
    }
    return out;
}

namespace {

// Only ASCII letters are folded, the same whatever the locale; other bytes stay as they are.
std::string folded(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

bool isWholeNumber(const std::string& s)
{
    // At most 18 digits keeps stoll within int64_t, whose largest value has 19 digits.
    return !s.empty() && s.size() <= 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

size_t findNamed(const std::vector<Named>& items, const std::string& text, const std::string& option,
                 const std::string& what)
{
    // Keys are searched first, by number or case-folded text, then names; so a key wins over
    // another item's name. " 03 " matches the key "3".
    const std::string wanted = folded(trimmed(text));
    for (size_t i = 0; i < items.size(); ++i)
    {
        const Named& item = items[i];
        const bool sameNumber = isWholeNumber(wanted) && isWholeNumber(item.key) && std::stoll(wanted) == std::stoll(item.key);
        if (sameNumber || folded(item.key) == wanted)
            return i;
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (!items[i].name.empty() && folded(items[i].name) == wanted)
            return i;
    std::string list;
    for (const Named& item : items)
        list += (list.empty() ? "" : ", ") + item.key + (item.name.empty() || item.name == item.key ? "" : " \"" + item.name + "\"");
    throw UsageError(option + ": no " + what + " " + shown(text) + "; "
                     + (items.empty() ? "the plug-in has none" : "the " + what + "s are " + list));
}

std::vector<ParamSetting> parseParamSettings(const std::vector<Named>& params, const std::vector<std::string>& texts)
{
    std::vector<ParamSetting> out;
    for (const std::string& t : texts)
    {
        std::string key, text;
        // Splitting at the last '=' lets a name contain '='; "Mix = 0.25" gives the key "Mix" and
        // the value "0.25".
        if (!splitNameValue(t, key, text, true) || (key = trimmed(key)).empty())
            throw UsageError("--param: " + shown(t) + " is not NAME=VALUE or ID=VALUE");
        text = trimmed(text);
        // The value is checked before the name is looked up, so a bad value is reported even for
        // an unknown name.
        const double value = parseNumber("--param " + escaped(key), text, 0.0, 1.0);
        out.push_back({findNamed(params, key, "--param", "parameter"), value});
    }
    return out;
}

std::string audioFilesHelp()
{
#if defined(_WIN32)
    return "audio files: " + audioExtensions()
           + " (headerless interleaved 32-bit float; --channels and --rate give the layout); mono or stereo.\n";
#else
    return "audio files: " + audioExtensions()
           + "; mono or stereo. Output is 32-bit float for .wav and .f32/.raw, 24-bit for .flac and .aif/.aiff.\n";
#endif
}

int helpOrCommand(int argc, char** argv, const std::string& help, std::string& command)
{
    // A status of zero or more is final; -1 tells the caller to go on with the command held in
    // command.
    if (argc < 2)
    {
        std::fputs(help.c_str(), stderr);
        return exitUsage;
    }
    command = argv[1];
    if (command == "help" || command == "--help" || command == "-h")
    {
        std::fputs(help.c_str(), stdout);
        return exitOk;
    }
    return -1;
}

namespace {

// The status a lost report raises the command's to; set when the command is known.
int reportFailureStatus = exitFailed;

int runCaught(const char* tool, int argc, char** argv, int (*run)(int, char**))
{
#if defined(_WIN32)
    // The narrow command line has lost every character outside the ANSI code page.
    win32::useWideCommandLine(argc, argv);
    win32::stopOnConsoleInterruptions();
#endif
    try
    {
        // UsageError and Failure messages are printed as they stand; any other std::exception gets
        // the tool's name in front, and an exception of any other type is not caught here.
        return run(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return exitUsage;
    }
    catch (const Failure& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return exitFailed;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return exitFailed;
    }
}

} // namespace

int toolMain(const char* tool, int argc, char** argv, int (*run)(int, char**))
{
#if !defined(_WIN32)
    // A closed standard stream would hand its number to the next file opened, and a report printed
    // to it would land in that file: hold it with a descriptor that takes no writes instead.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
            ::open("/dev/null", O_RDONLY);
    // A write past the file-size limit, or into a pipe whose reader is gone, fails as a write (EFBIG,
    // EPIPE) and is reported as one, where the signal would end the tool without a word.
    for (int signal : {SIGXFSZ, SIGPIPE})
    {
        struct sigaction action{};
        // Only a default disposition is replaced; a handler or an inherited ignore is left as it
        // was.
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
            std::signal(signal, SIG_IGN);
    }
#endif
    int status = runCaught(tool, argc, argv, run);
    // errno is cleared so that a code read after the flush comes from it; a failure without a code
    // is reported as "a write failed".
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int code = errno;
    // ferror also catches a write that failed earlier even when this flush succeeds.
    if (!flushed || std::ferror(stdout))
    {
        std::string written;
        for (const std::string& file : filesWritten())
            written += (written.empty() ? "; written all the same: " : ", ") + file;
        // Once an output carries data on the standard output, the reports go to the standard error.
        std::fprintf(stderr, "%s: cannot write the standard %s: %s%s\n", tool,
                     reportsMovedToStandardError() ? "error" : "output",
                     code != 0 ? std::strerror(code) : "a write failed", written.c_str());
        // The status is only raised, never lowered, so a worse status from the command survives.
        status = std::max(status, reportFailureStatus);
    }
    return status;
}

std::string noEditorWindow()
{
    return "edit: this build opens no editor window (the Windows builds of vst3host and vst2host do)";
}

namespace {

// Whether the words after the command ask for its help.
bool asksForHelp(int argc, char** argv)
{
    // The scan stops at "--" and at a null word. It runs before parsing, so "--help" given as
    // another option's value still counts as a help request.
    for (int i = 2; i < argc && argv[i] != nullptr; ++i)
    {
        const std::string word = argv[i];
        if (word == "--")
            break;
        if (word == "--help" || word == "-h")
            return true;
    }
    return false;
}

} // namespace

int runCommand(const CommandTable& table, int argc, char** argv)
{
    std::string name;
    // The command name comes from argv[1]; options are parsed from index 2.
    if (const int status = helpOrCommand(argc, argv, table.help, name); status >= 0)
        return status;
    const std::string hint = "(run " + table.tool + " help)";
    const Command* command = nullptr;
    for (const Command& c : table.commands)
        if (c.name == name)
            command = &c;
    if (command == nullptr && name == "edit")
        throw UsageError(noEditorWindow());
    if (command == nullptr)
        throw UsageError("unknown command " + shown(name) + " " + hint);
    // The options are built fresh for each run; a command without a builder accepts no options.
    const Options options = command->options ? command->options() : Options();
    // Help is answered before parsing, so a malformed option does not block it.
    if (asksForHelp(argc, argv))
    {
        const std::string list = options.help();
        std::printf("usage: %s %s\n%s%s", table.tool.c_str(), command->usage.c_str(), list.empty() ? "" : "\noptions:\n",
                    list.c_str());
        return exitOk;
    }
    const std::vector<std::string> args = options.parse(argc, argv, 2, hint);
    if (command->checkOptions)
        command->checkOptions();
    // The argument count is checked after the options, so the usage text also catches a value that
    // was taken as positional.
    if (args.size() != command->arguments)
        throw UsageError("usage: " + table.tool + " " + command->usage + " " + hint);
    // Set only after the usage checks pass; an earlier failure to flush keeps the default status.
    reportFailureStatus = command->reportFailure;
    if (command->files)
    {
        // The file checks run in a fixed order before check and run, so the command never starts
        // on a refused file list.
        const FileList files = command->files(args);
        refuseEmptyNames(files);
        refuseFolders(files);
        refuseSameFiles(files);
        keepStandardOutputForData(files);
    }
    if (command->check)
        command->check(args);
    return command->run(args);
}

} // namespace hosttool
