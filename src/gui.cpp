#include "gui.h"

#include "gaindisplay.h"
#include "gfx/resources.h"
#include "nemra/core/nogc.h"
#include "nemra/graphics/imageload.h"
#include "nemra/gui/compositor.h"
#include "nemra/pbrwidgets/colorcorrection.h"
#include "nemra/pbrwidgets/knob.h"
#include "nemra/pbrwidgets/logo.h"
#include "nemra/pbrwidgets/onoffswitch.h"
#include "nemra/pbrwidgets/paramhint.h"
#include "nemra/pbrwidgets/slider.h"
#include "orvale/gui/pushradio.h"
#include "orvale/gui/radiobutton.h"
#include "waveform.h"
#include "weightdisplay.h"

namespace quiltra {

using nemra::RGBA;
using vek::box2i;

namespace {

constexpr float kPi = 3.14159265358979323846f;

nemra::ImageBytes bytes(const unsigned char* data, size_t length) noexcept { return nemra::ImageBytes{data, length}; }

box2i toBox(layout::Rect r) noexcept { return box2i{r.x0, r.y0, r.x1, r.y1}; }

// The maker's page, opened by a click on the logo.
constexpr const char* kMakerPage = "https://orvale.example/quiltra";

} // namespace

QuiltraGUI::QuiltraGUI(QuiltraClient* c) noexcept
    : PBRBackgroundGUI(kWidth, kHeight, bytes(gfx::basecolor_jpg, gfx::basecolor_jpg_size),
                       bytes(gfx::emissive_png, gfx::emissive_png_size), bytes(gfx::material_jpg, gfx::material_jpg_size),
                       bytes(gfx::depth_png, gfx::depth_png_size), bytes(gfx::skybox_jpg, gfx::skybox_jpg_size)),
      client(c)
{
    // The lights of this panel.
    if (auto* pbr = dynamic_cast<nemra::PBRCompositor*>(compositor))
    {
        pbr->shadowLightColor = vek::vec3f{0.2548f, 0.2352f, 0.2156f};
        pbr->setDiffuseLightDirection(vek::vec3f{-0.5f, 1.0f, 0.23f});
        pbr->diffuseLightColor = vek::vec3f{0.41328f, 0.43624f, 0.4592f};
        pbr->setSpecularLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
        pbr->specularLightColor = vek::vec3f{0.168f, 0.168f, 0.168f};
        pbr->ambientLevel = 0.042f;
        pbr->skyboxAmount = 0.56f;
    }
    setUpdateMargin(19);

    hintFont = nemra::mallocNew<nemra::Font>(gfx::Lato_Semibold_ttf, gfx::Lato_Semibold_ttf_size);

    auto add = [this](nemra::UIElement* e, layout::Rect r) {
        e->position = toBox(r);
        appendChild(e);
    };

    inputWaveform = nemra::mallocNew<Waveform>(context);
    add(inputWaveform, layout::kInputWaveform);
    outputWaveform = nemra::mallocNew<Waveform>(context);
    add(outputWaveform, layout::kOutputWaveform);
    gainDisplay = nemra::mallocNew<GainDisplay>(context);
    add(gainDisplay, layout::kGainDisplay);

    outputSlider = makeSlider(paramOutput);
    add(outputSlider, layout::kOutputSlider);
    dryMixSlider = makeSlider(paramDryMix);
    add(dryMixSlider, layout::kDryMixSlider);

    amountKnob = makeKnob(paramAmount);
    add(amountKnob, layout::kAmountKnob);
    detectorBassKnob = makeKnob(paramDetectorBass);
    add(detectorBassKnob, layout::kDetectorBassKnob);

    weightingSelector = nemra::mallocNew<orvale::OrvaleRadioButtonSet>(
        context, static_cast<nemra::IntegerParameter*>(client->param(paramWeighting)));
    weightingSelector->selectedDiffuse = RGBA{240, 240, 240, 255};
    weightingSelector->buttonRadius = 5.5f;
    add(weightingSelector, layout::kWeightingSelector);

    weightDisplay = nemra::mallocNew<WeightDisplay>(context,
                                                    static_cast<nemra::FloatParameter*>(client->param(paramDetectorBass)),
                                                    static_cast<nemra::IntegerParameter*>(client->param(paramWeighting)));
    add(weightDisplay, layout::kWeightDisplay);

    gainKnob = makeKnob(paramGain);
    add(gainKnob, layout::kGainKnob);
    speedKnob = makeKnob(paramSpeed);
    add(speedKnob, layout::kSpeedKnob);
    relRatioKnob = makeKnob(paramRelRatio);
    add(relRatioKnob, layout::kRelRatioKnob);

    gainMulButtons = makePushButtons(paramGainMul, false, layout::kGainMulRow, layout::kGainMulButtons, 3);
    gainClipButtons = makePushButtons(paramGainClip, false, layout::kGainClipRow, layout::kGainClipButtons, 2);
    oversamplingButtons = makePushButtons(paramOversampling, false, layout::kOversamplingRow,
                                          layout::kOversamplingButtons, 9);

    driveKnob = makeKnob(paramDrive);
    add(driveKnob, layout::kDriveKnob);
    hpKnob = makeKnob(paramHP);
    add(hpKnob, layout::kHPKnob);
    lpKnob = makeKnob(paramLP);
    add(lpKnob, layout::kLPKnob);
    satSmoothKnob = makeKnob(paramSatSmooth);
    add(satSmoothKnob, layout::kSatSmoothKnob);
    moodKnob = makeKnob(paramMood);
    add(moodKnob, layout::kMoodKnob);

    saturationSwitch = makeSwitch(paramSaturation);
    saturationSwitch->diffuseOn = RGBA{255, 255, 255, 100};
    saturationSwitch->diffuseOff = RGBA{138, 138, 138, 100};
    add(saturationSwitch, layout::kSaturationSwitch);

    satCurveButtons = makePushButtons(paramSatCurve, true, layout::kSatCurveRow, layout::kSatCurveButtons, 6);
    hpPreButtons = makePushButtons(paramHPPre, true, layout::kHPPreRow, layout::kPrePostButtons, 2);
    lpPreButtons = makePushButtons(paramLPPre, true, layout::kLPPreRow, layout::kPrePostButtons, 2);

    logo = nemra::mallocNew<nemra::UILogo>(context, nemra::loadOwnedImage(gfx::logo_png, gfx::logo_png_size));
    logo->link.assign(kMakerPage);
    add(logo, layout::kLogo);

    for (const layout::HintPlace& h : layout::kHints)
        addHint(h.param, h.x, h.y, h.depth, h.slim, h.wide);

    colorCorrection = nemra::mallocNew<nemra::UIColorCorrection>(context);
    const float grading[3][4] = {{-0.02f, 0.92f, 1.04f, 0.03f}, {-0.02f, 0.96f, 1.03f, 0.05f}, {0.03f, 0.95f, 1.03f, -0.02f}};
    colorCorrection->setLiftGammaGainContrastRGB(grading);
    add(colorCorrection, layout::kColorCorrection);
}

QuiltraGUI::~QuiltraGUI() noexcept
{
    // Without a window nothing draws any more, so the hints no longer use the font; the widgets
    // themselves end with the element tree, in the base classes' destructors.
    closeUI();
    nemra::destroyAndFree(hintFont);
    hintFont = nullptr;
}

nemra::UIKnob* QuiltraGUI::makeKnob(int index) noexcept
{
    auto* knob = nemra::mallocNew<nemra::UIKnob>(context, static_cast<nemra::FloatParameter*>(client->param(index)));
    const bool large = index == paramGain || index == paramAmount || index == paramDetectorBass || index == paramDrive;
    knob->knobRadius = 0.73f;
    knob->knobDiffuse = RGBA{224, 218, 205, 0};
    knob->useTrailDiffuseNegative = false;
    if (large)
    {
        knob->knobMaterial = RGBA{70, 255, 100, 255};
        knob->style = nemra::KnobStyle::hollow;
        knob->ledCount = 6;
        knob->ledRadiusMin = 0.05f;
        knob->ledRadiusMax = 0.1f;
        knob->ledDistance = 0.75f;
        knob->ledDistanceDragged = 0.74f;
        knob->ledDiffuseLit = RGBA{255, 255, 255, 255};
        knob->ledDiffuseUnlit = RGBA{50, 50, 50, 100};
        knob->ledDepth = 15000;
        knob->trailRadiusMin = 0.7f;
        knob->trailRadiusMax = 1.0f;
    }
    else
    {
        knob->knobMaterial = RGBA{0, 192, 128, 255};
        knob->style = nemra::KnobStyle::cylinder;
        knob->ledCount = 1;
        knob->ledRadiusMin = 0.2f;
        knob->ledRadiusMax = 0.2f;
        knob->ledDistance = 0.77f;
        knob->ledDistanceDragged = 0.73f;
        knob->ledDiffuseLit = RGBA{255, 255, 255, 100};
        knob->ledDiffuseUnlit = RGBA{70, 70, 70, 0};
        knob->ledDepth = 0;
        knob->trailRadiusMin = 0.74f;
        knob->trailRadiusMax = 1.0f;
    }

    // Per knob: sensitivity, travel, where the lit trail starts and its colours.
    const float quarter3 = 0.75f * kPi;
    float sensitivity = 0.2f, minAngle = -quarter3, maxAngle = quarter3, baseAngle = -quarter3;
    bool grey = false; // the dark trail of the gain and output controls, else a white glow
    RGBA dimTrail{138, 138, 138, 100};
    RGBA litTrail{255, 255, 255, 100};
    switch (index)
    {
    case paramGain:
        sensitivity = 0.225f;
        baseAngle = 0.0f;
        grey = true;
        break;
    case paramAmount:
        sensitivity = 0.275f;
        grey = true;
        break;
    case paramDetectorBass:
        sensitivity = 0.275f;
        break;
    case paramDrive:
        sensitivity = 0.225f;
        litTrail = RGBA{255, 255, 255, 70};
        break;
    case paramSpeed:
    case paramRelRatio:
        grey = true;
        break;
    case paramHP:
        baseAngle = quarter3; // the trail runs from the maximum
        break;
    case paramSatSmooth:
        minAngle = -0.8f * kPi;
        maxAngle = 0.8f * kPi;
        baseAngle = minAngle;
        break;
    case paramMood:
        minAngle = -0.8f * kPi;
        maxAngle = 0.8f * kPi;
        baseAngle = 0.0f;
        break;
    default:
        break;
    }
    if (grey)
    {
        litTrail = RGBA{70, 70, 70, 0};
        dimTrail = RGBA{118, 118, 118, 100};
    }
    knob->sensivity(sensitivity);
    knob->minAngle = minAngle;
    knob->maxAngle = maxAngle;
    knob->baseAngle = baseAngle;
    knob->trailDiffuseLit = litTrail;
    knob->trailDiffuseUnlit = dimTrail;
    return knob;
}

nemra::UISlider* QuiltraGUI::makeSlider(int index) noexcept
{
    auto* slider = nemra::mallocNew<nemra::UISlider>(context, client->param(index));
    slider->sensivity(0.6f);
    slider->trackDepth = 50000;
    slider->trackWidth = 0.14f;
    slider->handleStyle = nemra::SliderHandleStyle::flat;
    slider->handleHeight = 0.3f;
    slider->handleWidth = 0.4f;
    slider->handleDiffuse = RGBA{224, 218, 205, 0};
    slider->handleMaterial = RGBA{70, 255, 100, 255};
    slider->trailDiffuseLit = RGBA{70, 70, 70, 0};
    slider->trailDiffuseUnlit = RGBA{118, 118, 118, 100};
    return slider;
}

nemra::UIOnOffSwitch* QuiltraGUI::makeSwitch(int index) noexcept
{
    return nemra::mallocNew<nemra::UIOnOffSwitch>(context, static_cast<nemra::BoolParameter*>(client->param(index)));
}

orvale::UIPushRadio* QuiltraGUI::makePushButtons(int index, bool enabledBySaturation, layout::Rect row,
                                                 const layout::Rect* buttons, int count) noexcept
{
    box2i rects[9];
    for (int i = 0; i < count && i < 9; ++i)
        rects[i] = toBox(buttons[i]);
    nemra::BoolParameter* enable =
        enabledBySaturation ? static_cast<nemra::BoolParameter*>(client->param(paramSaturation)) : nullptr;
    auto* radio = nemra::mallocNew<orvale::UIPushRadio>(context, client->param(index), enable, rects, size_t(count));
    switch (index)
    {
    case paramGainMul:
    case paramGainClip:
        radio->pushDepth = -10000;
        radio->hoverEmissive = 64;
        radio->selectedEmissive = 192;
        break;
    case paramOversampling:
        radio->pushDepth = -8000;
        radio->hoverEmissive = 35;
        radio->selectedEmissive = 90;
        break;
    case paramSatCurve:
        radio->pushDepth = -10000;
        break;
    case paramHPPre:
    case paramLPPre:
        radio->selectedEmissive = 90;
        break;
    default:
        break;
    }
    radio->position = toBox(row);
    appendChild(radio);
    return radio;
}

void QuiltraGUI::addHint(int index, int x, int y, int depth, bool slim, bool wide) noexcept
{
    auto* hint = nemra::mallocNew<nemra::UIParamHint>(context, client->param(index), hintFont);
    hint->textSize = 9.5f;
    const layout::HintPlace place{index, x, y, depth, slim, wide};
    hint->position = toBox(place.rect());
    hint->zOrder = 3;
    hint->labelDepthTo = static_cast<uint16_t>(depth);
    hint->labelDepthFrom = static_cast<uint16_t>(depth - 10000);
    appendChild(hint);
}

void QuiltraGUI::fetchProcessedData(const float* input, const float* output, const float* detectorLevel,
                                    const float* gain, int frames, float sampleRate) noexcept
{
    inputWaveform->fifo.push(input, frames, sampleRate);
    outputWaveform->fifo.push(output, frames, sampleRate);
    gainDisplay->fetchProcessedData(detectorLevel, gain, frames, sampleRate);
}

} // namespace quiltra
