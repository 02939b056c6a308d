#pragma once
// QuiltraGUI: the effect's editor. A picture-backed editor of 626 x 487 pixels (the artwork in gfx/
// carries the panel, the printed names and scales) with one control per parameter, the input and
// output waveforms, the gain history, the weighting curve, value hints for twelve controls, the logo
// and a final colour grading. Made once by QuiltraClient::createGraphics through makeQuiltraGUI and
// owned by the client.

#include "guilayout.h"
#include "main.h"
#include "nemra/graphics/font.h"
#include "nemra/pbrwidgets/pbrbackgroundgui.h"

namespace nemra {
class UIKnob;
class UISlider;
class UIOnOffSwitch;
class UILogo;
class UIColorCorrection;
} // namespace nemra

namespace orvale {
class UIPushRadio;
class OrvaleRadioButtonSet;
} // namespace orvale

namespace quiltra {

class Waveform;
class GainDisplay;
class WeightDisplay;

// The editor maker that the bundles give QuiltraClient. User-interface thread.
nemra::IGraphics* makeQuiltraGUI(QuiltraClient& client) noexcept;

class QuiltraGUI : public nemra::PBRBackgroundGUI, public IProcessedDataReceiver
{
public:
    static constexpr int kWidth = 626;
    static constexpr int kHeight = 487;

    // User-interface thread. The client's parameters must be those of QuiltraClient.
    explicit QuiltraGUI(QuiltraClient* client) noexcept;
    ~QuiltraGUI() noexcept override;

    // Audio thread, while the effect holds the editor hand-off: hands one slice to the two waveforms
    // and the gain display. Only try-locks; a display whose lock the editor holds misses this slice.
    void fetchProcessedData(const float* input, const float* output, const float* detectorLevel,
                            const float* gain, int frames, float sampleRate) noexcept override;

    QuiltraClient* client = nullptr;
    nemra::Font* hintFont = nullptr;

    // The widgets, children of the editor (the tree owns them).
    nemra::UIKnob* gainKnob = nullptr;
    nemra::UIKnob* speedKnob = nullptr;
    nemra::UIKnob* relRatioKnob = nullptr;
    nemra::UIKnob* amountKnob = nullptr;
    nemra::UISlider* outputSlider = nullptr;
    nemra::UISlider* dryMixSlider = nullptr;
    nemra::UIKnob* detectorBassKnob = nullptr;
    nemra::UIKnob* driveKnob = nullptr;
    nemra::UIKnob* moodKnob = nullptr;
    nemra::UIKnob* lpKnob = nullptr;
    nemra::UIKnob* hpKnob = nullptr;
    nemra::UIKnob* satSmoothKnob = nullptr;
    nemra::UILogo* logo = nullptr;
    orvale::UIPushRadio* satCurveButtons = nullptr;
    orvale::UIPushRadio* hpPreButtons = nullptr;
    orvale::UIPushRadio* lpPreButtons = nullptr;
    orvale::UIPushRadio* gainMulButtons = nullptr;
    orvale::UIPushRadio* gainClipButtons = nullptr;
    orvale::UIPushRadio* oversamplingButtons = nullptr;
    orvale::OrvaleRadioButtonSet* weightingSelector = nullptr;
    nemra::UIOnOffSwitch* saturationSwitch = nullptr;
    WeightDisplay* weightDisplay = nullptr;
    nemra::UIColorCorrection* colorCorrection = nullptr;
    Waveform* inputWaveform = nullptr;
    Waveform* outputWaveform = nullptr;
    GainDisplay* gainDisplay = nullptr;

private:
    void addHint(const layout::HintPlace& place) noexcept;
};

} // namespace quiltra
