// The table of changes on a stopped transport, driven through the client as every format client drives
// it, with an editor double that records what the audio thread hands the editor.

#include <memory>

#include <gtest/gtest.h>

#include "harness.h"
#include "idlecases.h"
#include "nemra/client/preset.h"

namespace quiltra {
namespace {

using testsupport::IdleChange;
using testsupport::Planar;

class ClientDriver : public testsupport::IdleDriver
{
public:
    explicit ClientDriver(double rate) : _client(nemra::makeClient<test::ClientWithEditor>()), _rate(rate)
    {
        _client->installGraphics(_client->createGraphics());
        test::RecordingEditor* editor = _client->editor();
        // Room for the longest case, so that recording never allocates while the audio code runs.
        for (auto* v : {&editor->input, &editor->output, &editor->level, &editor->gain})
            v->reserve(size_t(1) << 21);
        editor->frames.reserve(size_t(1) << 17);
    }
    ~ClientDriver() override { nemra::destroyAndFree(_client); }

    void start() override { _client->resetFromHost(_rate, testsupport::kIdleBlock, 2, 2); }
    void apply(const IdleChange& c) override
    {
        if (c.preset >= 0)
            _client->bank()->applyPreset(c.preset);
        else
            _client->setParameterFromHost(c.param, static_cast<float>(c.value));
    }
    void play(const Planar& input, Planar& output) override
    {
        const Planar out = test::render(_client, input, testsupport::kIdleBlock);
        for (size_t c = 0; c < 2; ++c)
            output[c].insert(output[c].end(), out[c].begin(), out[c].end());
    }
    const Planar* handedToEditor() override
    {
        const test::RecordingEditor* e = _client->editor();
        _handed = Planar{e->input, e->output, e->level, e->gain};
        return &_handed;
    }

private:
    test::ClientWithEditor* _client;
    double _rate;
    Planar _handed;
};

TEST(QuiltraIdle, ChangesOnAStoppedTransportSoundAndShowAsAClientSetUpWithThem)
{
    // One rate: the format hosts' tests run the table at theirs.
    testsupport::runIdleCases([] { return std::make_unique<ClientDriver>(44100.0); }, 44100.0);
}

} // namespace
} // namespace quiltra
