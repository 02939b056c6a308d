/*
 * Hosts VST 2 effects for a command-line tool and tests. A process-wide registry maps each effect
 * to the Host that made it, so the one static callback given to the entry point can send the
 * plug-in's calls to that Host, which records each call and answers from its public fields. Plugin
 * wraps one effect: it creates and registers it, dispatches opcodes and runs one of three process
 * paths. render chains these steps: prepare, speaker arrangement, program and parameters,
 * processing on, blocks, then close.
 */
#include "v2host.h"

#include "hosttool.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace v2h {

namespace {

// Which host owns which effect. While an entry point runs, its effect is not known yet: calls made
// during construction go to the host that is constructing on that thread.
std::mutex gRegistryLock;
std::map<Effect*, Host*> gRegistry;
// Per thread, so effects built on different threads each reach their own host; it is non-null only
// while Plugin's constructor runs the entry point.
thread_local Host* tConstructing = nullptr;

// A registered effect wins; otherwise the constructing host, or null, for which callback answers
// 0.
Host* ownerOf(Effect* effect)
{
    {
        std::lock_guard<std::mutex> hold(gRegistryLock);
        auto it = gRegistry.find(effect);
        if (it != gRegistry.end())
            return it->second;
    }
    return tConstructing;
}

} // namespace

Host::Host() = default;

// Drops every effect this host owns, so later callbacks from a surviving effect answer 0 rather
// than reaching a destroyed Host.
Host::~Host()
{
    std::lock_guard<std::mutex> hold(gRegistryLock);
    for (auto it = gRegistry.begin(); it != gRegistry.end();)
        it = it->second == this ? gRegistry.erase(it) : std::next(it);
}

iptr V2H_CDECL Host::callback(Effect* effect, i32 opcode, i32 index, iptr value, void* ptr, float opt)
{
    Host* host = ownerOf(effect);
    return host != nullptr ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
}

// The record keeps opcode, index, value and opt but not ptr; the lock is released before the
// switch, so beforeProductString runs without it.
iptr Host::answer(Effect*, i32 opcode, i32 index, iptr value, void* ptr, float opt)
{
    {
        std::lock_guard<std::mutex> hold(_lock);
        _calls.push_back({opcode, index, value, opt});
    }
    switch (opcode)
    {
    case master::version:
        return 2400;
    case master::getTime:
        // Hands out the address of the member, so the plug-in reads whatever render last wrote,
        // such as samplePos per block; valid only while the Host lives.
        return provideTime ? reinterpret_cast<iptr>(&time) : 0;
    case master::getProductString:
        if (beforeProductString)
            beforeProductString();
        if (ptr != nullptr)
            std::strncpy(static_cast<char*>(ptr), productString.c_str(), 63);
        return productResult;
    case master::sizeWindow:
        return sizeWindowResult;
    default:
        return 0;
    }
}

// Swapping empties the record, so a later count sees only calls made after this.
std::vector<HostCall> Host::takeCalls()
{
    std::lock_guard<std::mutex> hold(_lock);
    std::vector<HostCall> out;
    out.swap(_calls);
    return out;
}

int Host::count(i32 opcode)
{
    std::lock_guard<std::mutex> hold(_lock);
    return int(std::count_if(_calls.begin(), _calls.end(), [&](const HostCall& c) { return c.opcode == opcode; }));
}

Plugin::Plugin(const Library& library, Host& host) : _host(host)
{
    if (library.entry() == nullptr)
        return;
    // Calls made inside the entry point come before the effect pointer exists; this routes them to
    // the host, and registration follows once the pointer is known.
    tConstructing = &host;
    effect = library.entry()(Host::callback);
    tConstructing = nullptr;
    if (effect != nullptr)
    {
        std::lock_guard<std::mutex> hold(gRegistryLock);
        gRegistry[effect] = &host;
    }
}

Plugin::~Plugin()
{
    close();
}

void Plugin::close()
{
    if (effect == nullptr)
        return;
    // Dispatched before unregistering so callbacks made during effClose still reach the host;
    // nulling effect makes a second close, as from the destructor, do nothing.
    effect->dispatcher(effect, op::close, 0, 0, nullptr, 0.0f);
    std::lock_guard<std::mutex> hold(gRegistryLock);
    gRegistry.erase(effect);
    effect = nullptr;
}

iptr Plugin::dispatch(i32 opcode, i32 index, iptr value, void* ptr, float opt)
{
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string Plugin::text(i32 opcode, i32 index, size_t size)
{
    std::vector<char> buffer(size, 0);
    dispatch(opcode, index, 0, buffer.data());
    // strnlen caps the read at size, so a buffer with no zero still yields at most size
    // characters.
    return std::string(buffer.data(), strnlen(buffer.data(), size));
}

std::string Plugin::programName(int i)
{
    return text(op::getProgramNameIndexed, i);
}

void Plugin::prepare(double rate, int maxBlock, bool resume)
{
    dispatch(op::setSampleRate, 0, 0, nullptr, float(rate));
    dispatch(op::setBlockSize, 0, maxBlock);
    if (resume)
        dispatch(op::mainsChanged, 0, 1);
}

iptr Plugin::arrange(int inputs, int outputs)
{
    SpeakerRecord in{}, out{};
    in.type = inputs == 1 ? 0 : 1;
    in.numChannels = inputs;
    out.type = outputs == 1 ? 0 : 1;
    out.numChannels = outputs;
    return dispatch(op::setSpeakerArrangement, 0, reinterpret_cast<iptr>(&in), &out);
}

void Plugin::process(Path path, float* const* in, float* const* out, int channelsIn, int channelsOut, int frames)
{
    std::vector<float*> ins(in, in + channelsIn), outs(out, out + channelsOut);
    // Hosts pass as many channel pointers as the record declares.
    ins.resize(size_t(std::max(channelsIn, effect->numInputs)), nullptr);
    outs.resize(size_t(std::max(channelsOut, effect->numOutputs)), nullptr);
    if (path == Path::replacing)
        effect->processReplacing(effect, ins.data(), outs.data(), frames);
    else if (path == Path::accumulating)
        effect->process(effect, ins.data(), outs.data(), frames);
    else
    {
        // Negative frames convert nothing. Null channels stay null in ip and opp; the rest are
        // copied into double buffers, outputs included, and only non-null outputs are written
        // back.
        size_t n = size_t(std::max(frames, 0));
        std::vector<std::vector<double>> in64(ins.size(), std::vector<double>(n)), out64(outs.size(), std::vector<double>(n));
        std::vector<double*> ip(ins.size(), nullptr), opp(outs.size(), nullptr);
        for (size_t c = 0; c < ins.size(); ++c)
            if (ins[c] != nullptr)
            {
                std::copy_n(ins[c], n, in64[c].begin());
                ip[c] = in64[c].data();
            }
        for (size_t c = 0; c < outs.size(); ++c)
            if (outs[c] != nullptr)
            {
                std::copy_n(outs[c], n, out64[c].begin());
                opp[c] = out64[c].data();
            }
        effect->processDoubleReplacing(effect, ip.data(), opp.data(), frames);
        for (size_t c = 0; c < outs.size(); ++c)
            if (outs[c] != nullptr)
                for (size_t i = 0; i < n; ++i)
                    outs[c][i] = float(out64[c][i]);
    }
}

int findProgram(Plugin& plugin, const std::string& nameOrIndex)
{
    // Names are tried first, so a program named "3" at index 0 beats index 3. Number text counts
    // only if fully parsed and in range: "07" with 10 programs gives 7.
    int count = plugin.effect->numPrograms;
    for (int i = 0; i < count; ++i)
        if (plugin.programName(i) == nameOrIndex)
            return i;
    char* end = nullptr;
    long n = std::strtol(nameOrIndex.c_str(), &end, 10);
    if (!nameOrIndex.empty() && end != nullptr && *end == '\0' && n >= 0 && n < count)
        return int(n);
    return -1;
}

RenderResult render(const Library& library, const Planar& input, const RenderOptions& options)
{
    RenderResult out;
    if (input.empty())
    {
        out.error = "no input channels";
        return out;
    }
    // The host is declared before the plugin, so the plugin is destroyed first and its closing
    // callbacks still find a live host.
    Host host;
    Plugin plugin(library, host);
    if (!plugin.valid())
    {
        out.error = library.entry() == nullptr ? library.error() : "the entry point returned no plug-in";
        return out;
    }
    const int channels = int(input.size());
    // A block size of 0 or less becomes 1; maxBlock then defaults to it.
    const int block = std::max(1, options.blockSize);
    const int maxBlock = options.maxBlock > 0 ? options.maxBlock : block;
    // Processing is not switched on yet; that happens after the program and parameters are set.
    plugin.prepare(options.sampleRate, maxBlock, false);
    // Any answer other than 1 ends the render with an error.
    if (plugin.arrange(channels, channels) != 1)
    {
        out.error = "the plug-in refused the speaker arrangement";
        return out;
    }
    if (options.program >= 0)
        plugin.dispatch(op::setProgram, 0, options.program);
    for (const auto& [index, value] : options.params)
        plugin.effect->setParameter(plugin.effect, index, value);
    plugin.dispatch(op::mainsChanged, 0, 1);
    out.latency = plugin.effect->initialDelay;

    host.time.sampleRate = options.sampleRate;
    host.time.tempo = 120.0;
    host.time.flags = 0x400 | 0x2; // tempo valid, playing
    hosttool::renderPlanar(input, out.output, block, options.inPlace, false,
                           [&](float* const* ins, float* const* outs, int n, size_t from) {
                               // Each block reports its first sample index as the transport
                               // position before processing.
                               host.time.samplePos = double(from);
                               plugin.process(options.path, ins, outs, channels, channels, n);
                           });
    plugin.dispatch(op::mainsChanged, 0, 0);
    // Closed here so the Plugin destructor finds nothing left to close.
    plugin.close();
    out.ok = true;
    return out;
}

} // namespace v2h
