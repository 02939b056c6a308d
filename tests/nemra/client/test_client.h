/*
 * TestClient takes all its behaviour from a Config, whose build hooks each log their name into
 * hookLog when one is given and then return what the Config describes. Parameters come from the
 * parameters function. Presets start as makeDefaultPreset copies that fillPreset then changes.
 * ClientHolder makes a client through makeClient and frees it with destroyAndFree. linearConfig
 * gives the usual setup for these tests, and EventLog merges host commands with listener callbacks
 * into one ordered list.
 */
#pragma once
// A configurable effect for the client framework's tests: it records its build hooks, its resets
// and every processAudio call.

#include <functional>
#include <string>
#include <vector>

#include "nemra/client/client.h"
#include "nemra/client/params.h"
#include "nemra/client/preset.h"

namespace nemra_test {

struct ProcessCall
{
    // Only the channel-0 pointers are kept, not the samples, so any read through them must happen
    // while the caller's buffers still live.
    const float* input0;
    float* output0;
    int frames;
    nemra::TimeInfo info;
};

struct ResetCall
{
    double sampleRate;
    int maxFrames;
    int inputs;
    int outputs;
};

class TestClient : public nemra::Client
{
public:
    struct Config
    {
        // Made in buildParameters, in index order.
        std::function<std::vector<nemra::Parameter*>()> parameters;
        // buildPresets makes this many presets; 0 gives a bank without presets.
        int presetCount = 0;
        // Changes preset p after makeDefaultPreset; may be empty.
        std::function<void(int p, nemra::Preset&)> fillPreset;
        // Returned unchanged by maxFramesInProcess.
        int frameLimit = 0;
        std::vector<nemra::LegalIO> layouts{{1, 1}, {2, 2}};
        nemra::PluginInfo info;
        // Not owned; when null, the hooks log nothing.
        std::vector<std::string>* hookLog = nullptr;
    };

    explicit TestClient(Config config) : _config(std::move(config)) {}

    nemra::IGraphics* createGraphics() noexcept override { return nullptr; }

    void reset(double sampleRate, int maxFrames, int numInputs, int numOutputs) noexcept override
    {
        resets.push_back({sampleRate, maxFrames, numInputs, numOutputs});
    }

    int maxFramesInProcess() noexcept override
    {
        log("maxFramesInProcess");
        return _config.frameLimit;
    }

    void processAudio(const float* const* inputs, float** outputs, int frames, nemra::TimeInfo info) noexcept override
    {
        calls.push_back({inputs[0], outputs[0], frames, info});
    }

    nemra::Buffer<nemra::Parameter*> buildParameters() noexcept override
    {
        log("buildParameters");
        nemra::Vec<nemra::Parameter*> v;
        if (_config.parameters)
        {
            // The function runs on each buildParameters call, so each call gets new Parameter
            // objects, which pass into the returned buffer.
            for (nemra::Parameter* p : _config.parameters())
                v.pushBack(p);
        }
        return v.detachData();
    }

    nemra::Buffer<nemra::Preset*> buildPresets() noexcept override
    {
        log("buildPresets");
        // The parameters already know their client here.
        paramsHadClientAtPresets = paramCount() == 0 || param(0)->client() == this;
        nemra::Vec<nemra::Preset*> v;
        for (int p = 0; p < _config.presetCount; ++p)
        {
            nemra::Preset* preset = makeDefaultPreset();
            // Names run "Preset 0", "Preset 1" and so on, set before fillPreset so that fillPreset
            // may rename them.
            preset->setName(("Preset " + std::to_string(p)).c_str());
            if (_config.fillPreset)
                _config.fillPreset(p, *preset);
            v.pushBack(preset);
        }
        return v.detachData();
    }

    nemra::PluginInfo buildPluginInfo() noexcept override
    {
        log("buildPluginInfo");
        return _config.info;
    }

    nemra::Buffer<nemra::LegalIO> buildLegalIO() noexcept override
    {
        log("buildLegalIO");
        nemra::Vec<nemra::LegalIO> v;
        for (const nemra::LegalIO& io : _config.layouts)
            v.pushBack(io);
        return v.detachData();
    }

    std::vector<ProcessCall> calls;
    std::vector<ResetCall> resets;
    bool paramsHadClientAtPresets = false;

private:
    void log(const char* hook)
    {
        if (_config.hookLog != nullptr)
            _config.hookLog->push_back(hook);
    }

    Config _config;
};

// n linear parameters over [0, 1] with default 0.5 and presets p holding value (p + 1) / 100 + j / 1000
// for parameter j.
inline TestClient::Config linearConfig(int parameterCount, int presetCount)
{
    TestClient::Config c;
    // parameterCount is captured by value, so the Config stays usable after this function returns.
    c.parameters = [parameterCount] {
        std::vector<nemra::Parameter*> v;
        for (int j = 0; j < parameterCount; ++j)
            v.push_back(nemra::mallocNew<nemra::LinearFloatParameter>(j, "P", "", 0.0, 1.0, 0.5));
        return v;
    };
    c.presetCount = presetCount;
    c.fillPreset = [](int p, nemra::Preset& preset) {
        for (int j = 0; j < preset.valueCount(); ++j)
            preset.setNormalizedValue(j, static_cast<float>((p + 1) / 100.0 + j / 1000.0));
    };
    c.info.releaseVersion = {1, 2, 0};
    return c;
}

// Owns a client made by makeClient for the length of a test.
struct ClientHolder
{
    TestClient* client;
    explicit ClientHolder(TestClient::Config c) : client(nemra::makeClient<TestClient>(std::move(c))) {}
    ~ClientHolder() { nemra::destroyAndFree(client); }
    ClientHolder(const ClientHolder&) = delete;
    ClientHolder& operator=(const ClientHolder&) = delete;
    // Lets tests reach the client as holder->param(j); the holder cannot be copied, so each client
    // is freed exactly once.
    TestClient* operator->() const { return client; }
};

// Records host commands and listener events in one sequence, to check their order.
class EventLog : public nemra::IHostCommand, public nemra::IParameterListener
{
public:
    void beginParamEdit(int index) noexcept override { events.push_back("host begin " + std::to_string(index)); }
    // The event line keeps only the index, while the value goes to automated, so tests check order
    // and values apart.
    void paramAutomate(int index, float value) noexcept override
    {
        events.push_back("host automate " + std::to_string(index));
        automated.push_back(value);
    }
    void endParamEdit(int index) noexcept override { events.push_back("host end " + std::to_string(index)); }
    // Resizing is always refused.
    bool requestResize(int, int) noexcept override { return false; }
    nemra::DAW getDAW() noexcept override { return nemra::DAW::Unknown; }

    void onParameterChanged(nemra::Parameter* p) noexcept override { events.push_back("changed " + std::to_string(p->index())); }
    void onBeginParameterEdit(nemra::Parameter* p) noexcept override { events.push_back("begin " + std::to_string(p->index())); }
    void onEndParameterEdit(nemra::Parameter* p) noexcept override { events.push_back("end " + std::to_string(p->index())); }

    std::vector<std::string> events;
    std::vector<float> automated;
};

} // namespace nemra_test
