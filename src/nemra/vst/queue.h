#pragma once
// The messages from the host's control threads to the audio thread, and the queue that carries them
// (SettingsQueue): a reset still waiting takes the newer settings in place, and a MIDI message that
// finds the queue full is dropped and counted. No producer waits for room; the audio thread never
// waits for a producer.

#include <cstdint>

#include "nemra/client/client.h"
#include "nemra/core/settingsqueue.h"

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

class AudioThreadQueue : public SettingsQueue<AudioThreadMessage>
{
public:
    using SettingsQueue::SettingsQueue;

    // Any thread. A reset already waiting takes these settings and keeps its place; otherwise the
    // reset goes to the back. Never waits for the consumer.
    void pushReset(AudioThreadMessage reset) noexcept
    {
        reset.type = AudioThreadMessage::Type::resetState;
        pushSettings(reset);
    }

    // Any thread, the audio thread included. False, and one more drop counted, when the queue is full.
    bool tryPushMidi(const MidiMessage& midi) noexcept
    {
        AudioThreadMessage m;
        m.type = AudioThreadMessage::Type::midi;
        m.midi = midi;
        return tryPushEvent(m);
    }

    // MIDI messages dropped because the queue was full.
    uint32_t droppedMidi() const noexcept { return droppedEvents(); }
};

} // namespace nemra::vst
