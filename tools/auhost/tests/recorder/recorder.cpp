// A test-only Audio Unit library: the framework's Audio Unit client around a recording effect that
// takes MIDI and has no editor and no latency. It records the MIDI messages and resets the render
// hands it and doubles its inputs into its outputs; the extra exports let a test read the records.

#include <cstdint>
#include <cstring>

#include "nemra/au/client.h"
#include "nemra/client/test_client.h"

namespace {

constexpr int kMaxRecorded = 64;
nemra::MidiMessage midi[kMaxRecorded];
int midiCount = 0;
int resetCount = 0;
nemra_test::ResetCall lastReset{};

class Recorder final : public nemra_test::TestClient
{
public:
    using TestClient::TestClient;
    void enqueueMIDIFromHost(nemra::MidiMessage message) noexcept override
    {
        if (midiCount < kMaxRecorded)
            midi[midiCount++] = message;
        TestClient::enqueueMIDIFromHost(message);
    }
    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept override
    {
        ++resetCount;
        lastReset = {sampleRate, maxFrames, numInputs, numOutputs};
        _inputs = numInputs;
        _outputs = numOutputs;
    }
    // Output c is twice input c; outputs without an input are silent.
    void processAudio(const float* const* inputs, float** outputs, int frames, nemra::TimeInfo) noexcept override
    {
        for (int c = 0; c < _outputs; ++c)
            for (int i = 0; i < frames; ++i)
                outputs[c][i] = c < _inputs ? 2.0f * inputs[c][i] : 0.0f;
    }

private:
    int _inputs = 0, _outputs = 0;
};

nemra::Client* makeRecorder()
{
    nemra_test::TestClient::Config config;
    config.info.hasEditor = false;
    config.info.takesMidi = true;
    config.info.releaseVersion = {1, 0, 0};
    return nemra::makeClient<Recorder>(config);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t nemraAUEntryPoint(const uint8_t* block, void* storage)
{
    return nemra::au::audioUnitEntryPoint(block, storage, makeRecorder);
}

// Copies up to `room` of the MIDI messages received since the last call into `out` (8 bytes each:
// frame offset, status, data 1, data 2) and forgets them; returns how many were copied.
__attribute__((visibility("default"))) int auRecorderMidi(void* out, int room)
{
    const int n = midiCount < room ? midiCount : room;
    std::memcpy(out, midi, sizeof(nemra::MidiMessage) * static_cast<size_t>(n));
    midiCount = 0;
    return n;
}

// The number of resets so far; the last one's rate, maximum frames, inputs and outputs.
__attribute__((visibility("default"))) int auRecorderLastReset(double* rate, int32_t* maxFrames, int32_t* inputs,
                                                               int32_t* outputs)
{
    *rate = lastReset.sampleRate;
    *maxFrames = lastReset.maxFrames;
    *inputs = lastReset.inputs;
    *outputs = lastReset.outputs;
    return resetCount;
}
}
