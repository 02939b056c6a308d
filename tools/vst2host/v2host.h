#pragma once
// A small VST 2.4 host: loads a plug-in library through VSTPluginMain (or "main"), answers the
// plug-in's calls and records them, and drives an effect the way hosts do. Used by the command-line
// tool and by the host-level tests.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vst2c.h"

namespace v2h {

using Planar = std::vector<std::vector<float>>;

struct HostCall
{
    i32 opcode;
    i32 index;
    iptr value;
    float opt;
};

// The host side of one or more effects: what the plug-in may ask, and the record of what it asked.
class Host
{
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The callback handed to the entry point. Calls for an effect that no Host owns answer 0.
    static iptr V2H_CDECL callback(Effect* effect, i32 opcode, i32 index, iptr value, void* ptr, float opt);

    std::vector<HostCall> takeCalls();
    int count(i32 opcode);

    // Answers; change them before the plug-in asks.
    std::string productString = "nemra vst2host";
    iptr productResult = 1;
    bool provideTime = true;
    TimeRecord time{};
    iptr sizeWindowResult = 1;
    // Work of the host's own before it answers the product string (outside the record's lock).
    std::function<void()> beforeProductString;

private:
    friend class Plugin;
    iptr answer(Effect* effect, i32 opcode, i32 index, iptr value, void* ptr, float opt);

    std::mutex _lock;
    std::vector<HostCall> _calls;
};

// The loaded library and its entry point.
class Library
{
public:
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // VSTPluginMain, else "main"; null (with error() saying why) when the library has neither.
    EntryFn entry() const { return _entry; }
    const std::string& error() const { return _error; }
    void* symbol(const char* name) const;

private:
    void* _handle = nullptr;
    EntryFn _entry = nullptr;
    std::string _error;
};

// One effect made through the entry point and owned by a Host. The destructor closes it unless the
// test already did.
class Plugin
{
public:
    Plugin(const Library& library, Host& host);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool valid() const { return effect != nullptr; }
    iptr dispatch(i32 opcode, i32 index = 0, iptr value = 0, void* ptr = nullptr, float opt = 0.0f);
    // effClose; the effect must not be used afterwards.
    void close();
    // A text opcode into a zero-filled buffer of `size` bytes, read up to the first zero.
    std::string text(i32 opcode, i32 index = 0, size_t size = 256);
    std::string paramName(int i) { return text(op::getParamName, i); }
    std::string programName(int i);

    // setSampleRate, setBlockSize, then switches processing on.
    void prepare(double rate, int maxBlock, bool resume = true);
    // effSetSpeakerArrangement for the given counts; the plug-in's answer.
    iptr arrange(int inputs, int outputs);

    enum class Path
    {
        replacing,
        doubleReplacing,
        accumulating,
    };
    // One call of the chosen path with planar buffers (the double path converts on the way).
    void process(Path path, float* const* in, float* const* out, int channelsIn, int channelsOut, int frames);

    Effect* effect = nullptr;

private:
    Host& _host;
};

// A render as a host does it: a fresh effect, rate and block size, the channel count of the input as
// speaker arrangement, program and parameters, processing on, then blocks of blockSize.
struct RenderOptions
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    int maxBlock = 0; // 0: the block size
    int program = -1;
    std::vector<std::pair<int, float>> params;
    Plugin::Path path = Plugin::Path::replacing;
    bool inPlace = false;
};

struct RenderResult
{
    bool ok = false;
    std::string error;
    Planar output;
    int latency = 0;
};

RenderResult render(const Library& library, const Planar& input, const RenderOptions& options);

// The index of a program by name or number text among the effect's programs; -1 when none matches.
int findProgram(Plugin& plugin, const std::string& nameOrIndex);

// The editor in a window of the host's own (Windows builds). An exit status.
int editCommand(const Library& library, double seconds);

} // namespace v2h
