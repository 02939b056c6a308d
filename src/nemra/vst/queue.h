#pragma once
// The messages from the host's control threads to the audio thread, and the bounded queue that
// carries them. No producer ever waits for room: a reset still waiting in the queue takes the newer
// settings in place (one slot is always kept free for it), and a MIDI message that finds the queue
// full is dropped and counted. The audio thread, the only consumer, never waits for a producer.

#include <atomic>
#include <cstdint>

#include "nemra/client/client.h"
#include "nemra/core/ringbuf.h"
#include "nemra/core/sync.h"

namespace nemra::vst {

struct AudioThreadMessage
{
    enum class Type : int32_t
    {
        resetState = 0,
        midi = 1,
    };

    Type type = Type::resetState;
    int32_t maxFrames = 0;
    float sampleRate = 0.0f;
    int32_t hostInputs = 0;
    int32_t hostOutputs = 0;
    int32_t usedInputs = 0;
    int32_t usedOutputs = 0;
    MidiMessage midi;
};
static_assert(sizeof(AudioThreadMessage) == 36);

class AudioThreadQueue
{
public:
    // capacity counts every message, the slot kept for a reset included; at least 2.
    explicit AudioThreadQueue(uint32_t capacity) noexcept;
    ~AudioThreadQueue() noexcept;
    AudioThreadQueue(const AudioThreadQueue&) = delete;
    AudioThreadQueue& operator=(const AudioThreadQueue&) = delete;

    // Any thread. A reset already waiting takes these settings and keeps its place; otherwise the
    // reset goes to the back. Never waits for the consumer.
    void pushReset(const AudioThreadMessage& reset) noexcept;

    // Any thread, the audio thread included. False, and one more drop counted, when the queue is full.
    bool tryPushMidi(const MidiMessage& midi) noexcept;

    // Audio thread. Takes the oldest message; false when there is none. With waitForLock false it also
    // gives false while a producer holds the lock, so the caller never waits.
    bool tryPopFront(AudioThreadMessage& out, bool waitForLock) noexcept;

    // MIDI messages dropped because the queue was full.
    uint32_t droppedMidi() const noexcept { return _droppedMidi.load(std::memory_order_relaxed); }
    // For tests; a snapshot.
    uint32_t length() noexcept;
    uint32_t capacity() const noexcept { return _capacity; }

private:
    RingBufferNoGC<AudioThreadMessage> _ring;
    UncheckedMutex _lock;
    uint32_t _capacity;
    // The settings of the reset waiting in the ring (the ring holds only its place).
    AudioThreadMessage _pendingReset;
    bool _resetQueued = false;
    std::atomic<uint32_t> _droppedMidi{0};
};

} // namespace nemra::vst
