// The Audio Unit client's render: the settings taken from the control side, the inputs pulled from
// upstream units or render callbacks, the client's processing on the processing bus, the bypass line
// and the render notifications. Audio thread.

#include <cstddef>

#include "dynbind/carbon/audiounit.h"
#include "nemra/au/client.h"
#include "nemra/au/helpers.h"
#include "nemra/core/fpcontrol.h"

namespace nemra::au {

int32_t AUClient::pullUpstream(const InputConnection& c, uint32_t* flags, const AudioTimeStamp* t, uint32_t frames,
                               AudioBufferList* list) noexcept
{
    // The source's own render procedure when it gave one, as the Component Manager's call would
    // reach it anyway; else through the Component Manager.
    if (c.fastRenderProc != nullptr && c.instanceStorage != nullptr)
    {
        return reinterpret_cast<AudioUnitRenderProc>(c.fastRenderProc)(c.instanceStorage, flags, t,
                                                                        c.upstreamOutputNumber, frames, list);
    }
    return dynbind::AudioUnitRender(static_cast<dynbind::AudioUnit>(c.upstreamUnit), flags,
                                    reinterpret_cast<const dynbind::AudioTimeStamp*>(t), c.upstreamOutputNumber,
                                    frames, reinterpret_cast<dynbind::AudioBufferList*>(list));
}

int32_t AUClient::renderProc(void* storage, uint32_t* flags, const AudioTimeStamp* t, uint32_t bus, uint32_t frames,
                             AudioBufferList* list) noexcept
{
    return static_cast<AUClient*>(storage)->render(flags, t, bus, frames, list);
}

void AUClient::notifyRender(uint32_t flag, uint64_t& bound, const AudioTimeStamp* t, uint32_t b, uint32_t frames,
                            AudioBufferList* l) noexcept
{
    // The host's procedures are called with no lock of ours held, so that one may wait for a thread of
    // the host that adds or removes one. Each is the next by serial (the order of registration) after
    // the one called last, as the list stands just before it is called. So every notification
    // registered for the whole pass is called once, in that order, whatever the host adds or removes
    // meanwhile; one added during the pass (at or past `bound`) waits for the next pass, so that it
    // hears pre- and post-render alike. The first ones are copied at the start under one lock and
    // called from the copy while no registration has changed; after a change (or past the copy) each
    // is looked up under the lock.
    constexpr size_t kCopied = 16;
    RenderNotify copy[kCopied];
    size_t copied = 0, called = 0;
    _renderNotifyMutex.lock();
    if (bound == 0)
        bound = _nextRenderNotifySerial;
    const uint64_t changes = _renderNotifyChanges.load(std::memory_order_relaxed);
    for (const RenderNotify& n : _renderNotify)
    {
        if (n.serial >= bound || copied == kCopied)
            break;
        copy[copied++] = n;
    }
    _renderNotifyMutex.unlock();

    uint64_t after = 0;
    for (;;)
    {
        RenderNotify next{nullptr, nullptr, bound, 0};
        if (called < copied && _renderNotifyChanges.load(std::memory_order_acquire) == changes)
            next = copy[called++];
        else
        {
            copied = 0;
            _renderNotifyMutex.lock();
            size_t lo = 0, hi = _renderNotify.length();
            while (lo < hi)
            {
                const size_t mid = lo + (hi - lo) / 2;
                if (_renderNotify[mid].serial <= after)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < _renderNotify.length() && _renderNotify[lo].serial < bound)
                next = _renderNotify[lo];
            _renderNotifyMutex.unlock();
        }
        if (next.proc == nullptr)
            return;
        uint32_t flags = flag;
        next.proc(next.userData, &flags, t, b, frames, l);
        after = next.serial;
    }
}

int32_t AUClient::render(uint32_t*, const AudioTimeStamp* t, uint32_t b, uint32_t n, AudioBufferList* list) noexcept
{
    AudioEntryScope guard;
    if (b >= _outBuses.length)
        return kAudioUnitErr_InvalidElement;
    if (t == nullptr || (t->flags & kAudioTimeStampSampleTimeValid) == 0 || list == nullptr)
        return kAudioUnitErr_InvalidPropertyValue;

    // Drain the queue; the drained settings stay pending until a render applies them.
    int32_t maxFrames = _pendingMaxFrames;
    float rate = _pendingSampleRate;
    AudioThreadMessage m;
    while (_messageQueue.tryPopFront(m, true))
    {
        if (m.type == AudioThreadMessage::midi)
            _client->enqueueMIDIFromHost(m.midiMessage);
        else if (m.type == AudioThreadMessage::resetState)
        {
            maxFrames = m.maxFrames;
            rate = m.samplingRate;
            _audioBypassed = m.bypassed;
        }
    }
    // What was drained stays pending until a render applies it, even when this one is refused.
    _pendingMaxFrames = maxFrames;
    _pendingSampleRate = rate;
    if (_clearRequested.exchange(0, std::memory_order_acq_rel) != 0)
        _clearPending = true;
    if (maxFrames < static_cast<int32_t>(n))
        return kAudioUnitErr_TooManyFramesToProcess;
    // The host may pull no input for a bus, or hand null output buffers: the scratch stands in.
    _inputScratch.reserve(maxFrames);
    _outputScratch.reserve(maxFrames);

    // The notifications registered by now hear this pass, before and after: the pre-render sets the
    // bound.
    uint64_t notifyBound = 0;
    notifyRender(kAudioUnitRenderAction_PreRender, notifyBound, t, b, n, list);

    // Inputs are pulled with no lock of ours held: a source may wait for a thread of the host that
    // sets a property meanwhile. What a pull needs of a bus is read under the lock; the pointers are
    // the render's own. So a source disconnected while a render runs may be pulled once more by that
    // render, never by one that starts after the disconnection returned.
    _globalMutex.lock();
    const bool pull = !(t->sampleTime == _lastRenderTime);
    _globalMutex.unlock();
    if (pull)
    {
        for (auto& p : _inputPointers)
            p = nullptr;
        for (size_t i = 0; i < _inBuses.length; ++i)
        {
            _globalMutex.lock();
            const BusChannels bus = _inBuses[i];
            const InputConnection c = _inputConnections[i];
            _globalMutex.unlock();
            if (!bus.connected)
                continue;
            // An AudioBufferList with room for a bus's channels (the client's buses hold at most two).
            struct
            {
                uint32_t count;
                AudioBuffer buffers[2];
            } local{};
            const int32_t channels = bus.numHostChannels < bus.numPlugChannels ? bus.numHostChannels : bus.numPlugChannels;
            local.count = static_cast<uint32_t>(channels);
            for (int32_t j = 0; j < channels; ++j)
                local.buffers[j] = {1, n * uint32_t(sizeof(float)), _inputScratch.channel(bus.plugChannelStart + j)};
            uint32_t flags = 0;
            auto* l = reinterpret_cast<AudioBufferList*>(&local);
            const int32_t r = c.upstreamUnit != nullptr
                                  ? pullUpstream(c, &flags, t, n, l)
                                  : c.renderCallback(c.renderCallbackRefCon, &flags, t, static_cast<uint32_t>(i), n, l);
            if (r != 0)
                return r;
            const uint32_t got = local.count < static_cast<uint32_t>(channels) ? local.count : static_cast<uint32_t>(channels);
            for (uint32_t j = 0; j < got; ++j)
                _inputPointers[static_cast<size_t>(bus.plugChannelStart) + j] = static_cast<float*>(local.buffers[j].data);
        }
    }
    _globalMutex.lock();
    if (pull)
        _lastRenderTime = t->sampleTime;
    BusChannels& out = _outBuses[b];
    out.connected = true;
    size_t processing = 0;
    while (processing < _outBuses.length && _outBuses[processing].connected)
        ++processing;
    const bool isProcessingBus = processing >= 1 && processing - 1 == b;
    const uint32_t outChannels =
        list->numberBuffers < static_cast<uint32_t>(out.numPlugChannels) ? list->numberBuffers : static_cast<uint32_t>(out.numPlugChannels);
    for (int32_t j = 0; j < out.numPlugChannels; ++j)
        _outputPointers[static_cast<size_t>(out.plugChannelStart + j)] = nullptr;
    for (uint32_t j = 0; j < outChannels; ++j)
    {
        AudioBuffer& ab = list->buffers[j];
        if (ab.data == nullptr)
            ab.data = _outputScratch.channel(out.plugChannelStart + static_cast<int32_t>(j));
        _outputPointers[static_cast<size_t>(out.plugChannelStart) + j] = static_cast<float*>(ab.data);
    }
    _globalMutex.unlock();

    if (isProcessingBus)
    {
        int32_t usedIn = 0, usedOut = 0;
        for (auto* p : _inputPointers)
            if (p != nullptr)
                _inputPointersNoGap[static_cast<size_t>(usedIn++)] = p;
        for (auto* p : _outputPointers)
            if (p != nullptr)
                _outputPointersNoGap[static_cast<size_t>(usedOut++)] = p;
        if (_applied.update({rate, maxFrames, usedIn, usedOut}, _clearPending))
        {
            _clearPending = false;
            _client->resetFromHost(rate, maxFrames, usedIn, usedOut);
            _bypassLine.reset(usedIn, _client->latencySamples(static_cast<double>(rate)), maxFrames);
        }
        // Every block goes into the bypass line before the outputs are written (they may be the input's
        // buffers), and the engine runs bypassed or not, so either switch stays in time and seamless.
        _bypassLine.write(_inputPointersNoGap.ptr, usedIn, static_cast<int>(n));
        TimeInfo info;
        const HostCallbackInfo cb = _hostCallbacks;
        if (cb.transportStateProc != nullptr)
        {
            uint8_t playing = 0, changed = 0, cycling = 0;
            double sample = 0.0, cycleStart = __builtin_nan(""), cycleEnd = __builtin_nan("");
            cb.transportStateProc(cb.hostUserData, &playing, &changed, &sample, &cycling, &cycleStart, &cycleEnd);
            info.positionInSamples = static_cast<int64_t>(sample + 0.5);
            info.playing = playing != 0;
        }
        if (cb.beatAndTempoProc != nullptr)
        {
            double beat = 0.0, tempo = 0.0;
            cb.beatAndTempoProc(cb.hostUserData, &beat, &tempo);
            if (tempo > 0.0)
                info.bpm = tempo;
        }
        _client->processAudioFromHost(_inputPointersNoGap.ptr, _outputPointersNoGap.ptr, static_cast<int>(n), info);
        if (_audioBypassed)
        {
            // The client advanced the pointers: gather them again.
            int32_t k = 0;
            for (auto* p : _outputPointers)
                if (p != nullptr)
                    _outputPointersNoGap[static_cast<size_t>(k++)] = p;
            _bypassLine.read(_outputPointersNoGap.ptr, usedOut, static_cast<int>(n));
        }
    }
    notifyRender(kAudioUnitRenderAction_PostRender, notifyBound, t, b, n, list);
    return 0;
}

} // namespace nemra::au
