/*
 * A ring guarded by one mutex carries resets and MIDI to the audio thread, which pops with
 * tryPopFront and can decline to wait for the lock. All waiting resets share one marker in the
 * ring, and _pendingReset holds the newest settings that marker stands for.
 */
#include "nemra/vst/queue.h"

namespace nemra::vst {

AudioThreadQueue::AudioThreadQueue(uint32_t capacity) noexcept : _ring(capacity), _capacity(capacity)
{
    // Below 2, MIDI would have no slot left beside the one kept for a reset marker.
    if (capacity < 2)
        fatalStop("AudioThreadQueue: capacity must be at least 2");
    _lock.create();
}

AudioThreadQueue::~AudioThreadQueue() noexcept
{
    _lock.destroy();
}

void AudioThreadQueue::pushReset(const AudioThreadMessage& reset) noexcept
{
    MutexLocker hold(_lock);
    _pendingReset = reset;
    _pendingReset.type = AudioThreadMessage::Type::resetState;
    if (_resetQueued)
        return;
    // MIDI never takes the last slot while no reset waits, so this one always fits.
    AudioThreadMessage marker;
    marker.type = AudioThreadMessage::Type::resetState;
    _ring.pushBack(marker);
    _resetQueued = true;
}

bool AudioThreadQueue::tryPushMidi(const MidiMessage& midi) noexcept
{
    MutexLocker hold(_lock);
    // With capacity 4, three MIDI messages fit while no reset waits. Once a marker is queued, the
    // ring may fill to 4.
    const size_t room = _capacity - (_resetQueued ? 0u : 1u);
    if (_ring.length() >= room)
    {
        _droppedMidi.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    AudioThreadMessage m;
    m.type = AudioThreadMessage::Type::midi;
    m.midi = midi;
    _ring.pushBack(m);
    return true;
}

bool AudioThreadQueue::tryPopFront(AudioThreadMessage& out, bool waitForLock) noexcept
{
    if (waitForLock)
        _lock.lock();
    else if (!_lock.tryLock())
        return false;
    bool got = !_ring.isEmpty();
    if (got)
    {
        out = _ring.popFront();
        if (out.type == AudioThreadMessage::Type::resetState)
        {
            // The marker's place keeps the order, and _pendingReset supplies the newest settings.
            // Clearing the flag lets the next pushReset queue a fresh marker.
            out = _pendingReset;
            _resetQueued = false;
        }
    }
    _lock.unlock();
    return got;
}

uint32_t AudioThreadQueue::length() noexcept
{
    MutexLocker hold(_lock);
    return uint32_t(_ring.length());
}

} // namespace nemra::vst
