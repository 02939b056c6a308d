/*
 * Builds the editor from one constexpr table: each Piece names a widget kind, its parameter, its
 * rectangle and the QuiltraGUI member that keeps it. The constructor walks kPieces in order,
 * creates each widget with the factory for its kind, stores it through the pointer to member,
 * positions it and appends it as a child in table order. Knob, slider and push-button factories
 * take their looks from small constexpr structs. The hint font is made before the walk because the
 * hints piece uses it, and the destructor closes the window before freeing it. On the audio thread
 * fetchProcessedData hands each block to the two waveforms and the gain display.
 */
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

// Knob travel is given in half turns and multiplied by this to get radians.
constexpr float kPi = 3.14159265358979323846f;

nemra::ImageBytes bytes(const unsigned char* data, size_t length) noexcept { return nemra::ImageBytes{data, length}; }

box2i toBox(layout::Rect r) noexcept { return box2i{r.x0, r.y0, r.x1, r.y1}; }

// The maker's page, opened by a click on the logo.
constexpr const char* kMakerPage = "https://orvale.example/quiltra";

// Where a knob's lit trail starts.
enum class TrailStart : uint8_t
{
    minimum,
    // Puts the trail's base at angle 0, the top of the knob.
    middle,
    maximum,
};

// The trail's colours: dark on the gain and output controls, else a white glow (dimmer on Drive).
enum class Trail : uint8_t
{
    grey,
    white,
    dimWhite,
};

// How a knob looks and turns.
struct KnobLook
{
    bool large = false; // the hollow knob with six lights of the four main controls; else a cylinder
    float sensitivity = 0.2f;
    // Travel 0.75 gives maxAngle 0.75 * pi (135 degrees) and minAngle -135, a 270-degree sweep;
    // 0.8 gives 288 degrees.
    float travel = 0.75f; // each way from the top, in half turns
    TrailStart start = TrailStart::minimum;
    Trail trail = Trail::white;
};

// How a row of push buttons looks; the rows of the saturation section are enabled by its switch.
struct PushLook
{
    // When set, the saturation switch's parameter becomes the row's enable parameter; otherwise
    // the row gets nullptr.
    bool enabledBySaturation = false;
    int32_t pushDepth = -40000;
    uint8_t hoverEmissive = 20;
    uint8_t selectedEmissive = 60;
};

// Selects the constructor's case for a piece; hints makes no element of its own but appends one
// hint per layout::kHints entry.
enum class Kind : uint8_t
{
    inputWaveform,
    outputWaveform,
    gainDisplay,
    slider,
    knob,
    weightingSelector,
    weightDisplay,
    pushButtons,
    saturationSwitch,
    logo,
    hints,
    colorCorrection,
};

// One piece of the editor: what it is, its parameter, where it sits and how it looks, and the member
// that keeps it.
struct Piece
{
    Kind kind;
    int param = -1;
    layout::Rect rect{};
    // Pointers to members: the constructor stores the new widget with this->*member, and only the
    // one matching the kind is set, the others staying null.
    nemra::UIKnob* QuiltraGUI::*knob = nullptr;
    KnobLook knobLook{};
    nemra::UISlider* QuiltraGUI::*slider = nullptr;
    orvale::UIPushRadio* QuiltraGUI::*pushButtons = nullptr;
    PushLook pushLook{};
    // Points at a static layout array, so it outlives the table; buttonCount is that array's
    // length.
    const layout::Rect* buttons = nullptr; // per value, relative to the row
    int buttonCount = 0;
};

// Fields not named keep their defaults, so a knob piece has no slider or push-button member.
constexpr Piece knobPiece(int param, layout::Rect rect, nemra::UIKnob* QuiltraGUI::*member, KnobLook look) noexcept
{
    return Piece{.kind = Kind::knob, .param = param, .rect = rect, .knob = member, .knobLook = look};
}

constexpr Piece sliderPiece(int param, layout::Rect rect, nemra::UISlider* QuiltraGUI::*member) noexcept
{
    return Piece{.kind = Kind::slider, .param = param, .rect = rect, .slider = member};
}

// N is taken from the array's type, so buttonCount always matches the layout array it points at.
template <size_t N>
constexpr Piece pushPiece(int param, layout::Rect row, const layout::Rect (&buttons)[N],
                          orvale::UIPushRadio* QuiltraGUI::*member, PushLook look) noexcept
{
    return Piece{.kind = Kind::pushButtons, .param = param, .rect = row, .pushButtons = member, .pushLook = look,
                 .buttons = buttons, .buttonCount = static_cast<int>(N)};
}

// Only the detector-bass knob uses this as is; Amount, Gain and Drive, also large, spell out their
// own variants inline.
constexpr KnobLook kLargeLook{.large = true, .sensitivity = 0.275f};
constexpr KnobLook kSmallLook{};
constexpr KnobLook kSmallGreyLook{.trail = Trail::grey};
constexpr PushLook kGainRowLook{.pushDepth = -10000, .hoverEmissive = 64, .selectedEmissive = 192};
constexpr PushLook kOversamplingLook{.pushDepth = -8000, .hoverEmissive = 35, .selectedEmissive = 90};
// Both this and kPrePostLook set enabledBySaturation, so the curve row and the two pre/post rows
// follow the saturation switch.
constexpr PushLook kSatCurveLook{.enabledBySaturation = true, .pushDepth = -10000};
constexpr PushLook kPrePostLook{.enabledBySaturation = true, .selectedEmissive = 90};

// The editor's pieces in drawing order (later ones are drawn over earlier ones).
constexpr Piece kPieces[] = {
    {.kind = Kind::inputWaveform, .rect = layout::kInputWaveform},
    {.kind = Kind::outputWaveform, .rect = layout::kOutputWaveform},
    {.kind = Kind::gainDisplay, .rect = layout::kGainDisplay},
    sliderPiece(paramOutput, layout::kOutputSlider, &QuiltraGUI::outputSlider),
    sliderPiece(paramDryMix, layout::kDryMixSlider, &QuiltraGUI::dryMixSlider),
    knobPiece(paramAmount, layout::kAmountKnob, &QuiltraGUI::amountKnob, {.large = true, .sensitivity = 0.275f, .trail = Trail::grey}),
    knobPiece(paramDetectorBass, layout::kDetectorBassKnob, &QuiltraGUI::detectorBassKnob, kLargeLook),
    {.kind = Kind::weightingSelector, .param = paramWeighting, .rect = layout::kWeightingSelector},
    {.kind = Kind::weightDisplay, .rect = layout::kWeightDisplay},
    knobPiece(paramGain, layout::kGainKnob, &QuiltraGUI::gainKnob,
              {.large = true, .sensitivity = 0.225f, .start = TrailStart::middle, .trail = Trail::grey}),
    knobPiece(paramSpeed, layout::kSpeedKnob, &QuiltraGUI::speedKnob, kSmallGreyLook),
    knobPiece(paramRelRatio, layout::kRelRatioKnob, &QuiltraGUI::relRatioKnob, kSmallGreyLook),
    pushPiece(paramGainMul, layout::kGainMulRow, layout::kGainMulButtons, &QuiltraGUI::gainMulButtons, kGainRowLook),
    pushPiece(paramGainClip, layout::kGainClipRow, layout::kGainClipButtons, &QuiltraGUI::gainClipButtons, kGainRowLook),
    pushPiece(paramOversampling, layout::kOversamplingRow, layout::kOversamplingButtons, &QuiltraGUI::oversamplingButtons,
              kOversamplingLook),
    knobPiece(paramDrive, layout::kDriveKnob, &QuiltraGUI::driveKnob,
              {.large = true, .sensitivity = 0.225f, .trail = Trail::dimWhite}),
    knobPiece(paramHP, layout::kHPKnob, &QuiltraGUI::hpKnob, {.start = TrailStart::maximum}),
    knobPiece(paramLP, layout::kLPKnob, &QuiltraGUI::lpKnob, kSmallLook),
    knobPiece(paramSatSmooth, layout::kSatSmoothKnob, &QuiltraGUI::satSmoothKnob, {.travel = 0.8f}),
    knobPiece(paramMood, layout::kMoodKnob, &QuiltraGUI::moodKnob, {.travel = 0.8f, .start = TrailStart::middle}),
    {.kind = Kind::saturationSwitch, .param = paramSaturation, .rect = layout::kSaturationSwitch},
    pushPiece(paramSatCurve, layout::kSatCurveRow, layout::kSatCurveButtons, &QuiltraGUI::satCurveButtons, kSatCurveLook),
    pushPiece(paramHPPre, layout::kHPPreRow, layout::kPrePostButtons, &QuiltraGUI::hpPreButtons, kPrePostLook),
    pushPiece(paramLPPre, layout::kLPPreRow, layout::kPrePostButtons, &QuiltraGUI::lpPreButtons, kPrePostLook),
    {.kind = Kind::logo, .rect = layout::kLogo},
    {.kind = Kind::hints},
    {.kind = Kind::colorCorrection, .rect = layout::kColorCorrection},
};

// The two knob bodies: the hollow knob with a ring of six lights of the four main controls, and the
// cylinder with one light of the others.
struct KnobStyleLook
{
    RGBA material;
    nemra::KnobStyle style;
    // Six lights on the hollow body, one on the cylinder.
    int32_t ledCount;
    float ledRadiusMin, ledRadiusMax, ledDistance, ledDistanceDragged;
    RGBA ledLit, ledUnlit;
    uint16_t ledDepth;
    float trailRadiusMin;
};

// Index 0 is the hollow body used when KnobLook::large is set, index 1 the cylinder; makeKnob
// chooses by that flag alone.
const KnobStyleLook kKnobStyles[2] = {
    {RGBA{70, 255, 100, 255}, nemra::KnobStyle::hollow, 6, 0.05f, 0.1f, 0.75f, 0.74f, RGBA{255, 255, 255, 255},
     RGBA{50, 50, 50, 100}, 15000, 0.7f},
    {RGBA{0, 192, 128, 255}, nemra::KnobStyle::cylinder, 1, 0.2f, 0.2f, 0.77f, 0.73f, RGBA{255, 255, 255, 100},
     RGBA{70, 70, 70, 0}, 0, 0.74f},
};

// Fixed radius and colours first, then the body from kKnobStyles, then sweep, start and trail from
// the look. The parameter is cast to FloatParameter without a check, so each knob piece must name
// a float parameter.
nemra::UIKnob* makeKnob(nemra::UIContext* context, nemra::Parameter* parameter, const KnobLook& look) noexcept
{
    auto* knob = nemra::mallocNew<nemra::UIKnob>(context, static_cast<nemra::FloatParameter*>(parameter));
    knob->knobRadius = 0.73f;
    knob->knobDiffuse = RGBA{224, 218, 205, 0};
    knob->useTrailDiffuseNegative = false;
    const KnobStyleLook& style = kKnobStyles[look.large ? 0 : 1];
    knob->knobMaterial = style.material;
    knob->style = style.style;
    knob->ledCount = style.ledCount;
    knob->ledRadiusMin = style.ledRadiusMin;
    knob->ledRadiusMax = style.ledRadiusMax;
    knob->ledDistance = style.ledDistance;
    knob->ledDistanceDragged = style.ledDistanceDragged;
    knob->ledDiffuseLit = style.ledLit;
    knob->ledDiffuseUnlit = style.ledUnlit;
    knob->ledDepth = style.ledDepth;
    knob->trailRadiusMin = style.trailRadiusMin;
    knob->trailRadiusMax = 1.0f;
    knob->sensivity(look.sensitivity);
    knob->maxAngle = look.travel * kPi;
    knob->minAngle = -knob->maxAngle;
    // The lit trail grows from this angle: the low end for most knobs, the top for Gain and Mood,
    // the high end for the HP knob.
    knob->baseAngle = look.start == TrailStart::minimum ? knob->minAngle
                      : look.start == TrailStart::maximum ? knob->maxAngle
                                                          : 0.0f;
    if (look.trail == Trail::grey)
    {
        knob->trailDiffuseLit = RGBA{70, 70, 70, 0};
        knob->trailDiffuseUnlit = RGBA{118, 118, 118, 100};
    }
    else
    {
        // dimWhite differs from white only in the lit alpha, 70 against 100.
        knob->trailDiffuseLit = RGBA{255, 255, 255, look.trail == Trail::dimWhite ? uint8_t(70) : uint8_t(100)};
        knob->trailDiffuseUnlit = RGBA{138, 138, 138, 100};
    }
    return knob;
}

// Both sliders share this look; only the parameter differs.
nemra::UISlider* makeSlider(nemra::UIContext* context, nemra::Parameter* parameter) noexcept
{
    auto* slider = nemra::mallocNew<nemra::UISlider>(context, parameter);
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

orvale::UIPushRadio* makePushButtons(nemra::UIContext* context, nemra::Parameter* parameter, nemra::BoolParameter* enable,
                                     const Piece& piece) noexcept
{
    constexpr int kMostButtons = 9; // the oversampling row
    box2i rects[kMostButtons];
    // A row longer than kMostButtons keeps only its first nine buttons, so rects never overflows.
    const int count = piece.buttonCount < kMostButtons ? piece.buttonCount : kMostButtons;
    for (int i = 0; i < count; ++i)
        rects[i] = toBox(piece.buttons[i]);
    auto* radio = nemra::mallocNew<orvale::UIPushRadio>(context, parameter,
                                                        piece.pushLook.enabledBySaturation ? enable : nullptr, rects,
                                                        size_t(count));
    radio->pushDepth = piece.pushLook.pushDepth;
    radio->hoverEmissive = piece.pushLook.hoverEmissive;
    radio->selectedEmissive = piece.pushLook.selectedEmissive;
    return radio;
}

} // namespace

nemra::IGraphics* makeQuiltraGUI(QuiltraClient& client) noexcept
{
    return nemra::mallocNew<QuiltraGUI>(&client);
}

QuiltraGUI::QuiltraGUI(QuiltraClient* c) noexcept
    : PBRBackgroundGUI(kWidth, kHeight, bytes(gfx::basecolor_jpg, gfx::basecolor_jpg_size),
                       bytes(gfx::emissive_png, gfx::emissive_png_size), bytes(gfx::material_jpg, gfx::material_jpg_size),
                       bytes(gfx::depth_png, gfx::depth_png_size), bytes(gfx::skybox_jpg, gfx::skybox_jpg_size)),
      client(c)
{
    // The lights of this panel.
    if (auto* pbr = dynamic_cast<nemra::PBRCompositor*>(compositor))
    {
        // These lights are set only when the compositor is a PBRCompositor; otherwise the
        // dynamic_cast yields null and they are skipped.
        pbr->shadowLightColor = vek::vec3f{0.2548f, 0.2352f, 0.2156f};
        pbr->setDiffuseLightDirection(vek::vec3f{-0.5f, 1.0f, 0.23f});
        pbr->diffuseLightColor = vek::vec3f{0.41328f, 0.43624f, 0.4592f};
        pbr->setSpecularLightDirection(vek::vec3f{0.0f, 1.0f, 0.1f});
        pbr->specularLightColor = vek::vec3f{0.168f, 0.168f, 0.168f};
        pbr->ambientLevel = 0.042f;
        pbr->skyboxAmount = 0.56f;
    }
    setUpdateMargin(19);

    // Made before the piece loop, since the hints piece hands this font to every UIParamHint it
    // creates.
    hintFont = nemra::mallocNew<nemra::Font>(gfx::Lato_Semibold_ttf, gfx::Lato_Semibold_ttf_size);

    // Looked up once for the push rows that follow the saturation switch; the cast assumes
    // paramSaturation is a BoolParameter.
    auto* saturation = static_cast<nemra::BoolParameter*>(client->param(paramSaturation));
    for (const Piece& piece : kPieces)
    {
        // Pieces with param -1 (waveforms, gain display, weight display, logo, hints, colour
        // correction) get null.
        nemra::Parameter* parameter = piece.param >= 0 ? client->param(piece.param) : nullptr;
        nemra::UIElement* e = nullptr;
        switch (piece.kind)
        {
        case Kind::inputWaveform:
            e = inputWaveform = nemra::mallocNew<Waveform>(context);
            break;
        case Kind::outputWaveform:
            e = outputWaveform = nemra::mallocNew<Waveform>(context);
            break;
        case Kind::gainDisplay:
            e = gainDisplay = nemra::mallocNew<GainDisplay>(context);
            break;
        case Kind::slider:
            // The assignment stores the widget in the member the piece names and also yields it
            // for e.
            e = this->*piece.slider = makeSlider(context, parameter);
            break;
        case Kind::knob:
            e = this->*piece.knob = makeKnob(context, parameter, piece.knobLook);
            break;
        case Kind::weightingSelector:
            weightingSelector =
                nemra::mallocNew<orvale::OrvaleRadioButtonSet>(context, static_cast<nemra::IntegerParameter*>(parameter));
            weightingSelector->selectedDiffuse = RGBA{240, 240, 240, 255};
            weightingSelector->buttonRadius = 5.5f;
            e = weightingSelector;
            break;
        case Kind::weightDisplay:
            // It takes two parameters, fetched by name; its piece carries none.
            e = weightDisplay = nemra::mallocNew<WeightDisplay>(
                context, static_cast<nemra::FloatParameter*>(client->param(paramDetectorBass)),
                static_cast<nemra::IntegerParameter*>(client->param(paramWeighting)));
            break;
        case Kind::pushButtons:
            // Every row is given the saturation parameter; makePushButtons passes it on only to
            // rows whose look asks for it.
            e = this->*piece.pushButtons = makePushButtons(context, parameter, saturation, piece);
            break;
        case Kind::saturationSwitch:
            saturationSwitch = nemra::mallocNew<nemra::UIOnOffSwitch>(context, static_cast<nemra::BoolParameter*>(parameter));
            saturationSwitch->diffuseOn = RGBA{255, 255, 255, 100};
            saturationSwitch->diffuseOff = RGBA{138, 138, 138, 100};
            e = saturationSwitch;
            break;
        case Kind::logo:
            logo = nemra::mallocNew<nemra::UILogo>(context, nemra::loadOwnedImage(gfx::logo_png, gfx::logo_png_size));
            logo->link.assign(kMakerPage);
            e = logo;
            break;
        case Kind::hints:
            // Hints append themselves, so e stays null and the positioning below is skipped for
            // this piece.
            for (const layout::HintPlace& h : layout::kHints)
                addHint(h);
            break;
        case Kind::colorCorrection:
            colorCorrection = nemra::mallocNew<nemra::UIColorCorrection>(context);
            {
                // One row of four values per colour channel, passed as a 3 x 4 array to
                // setLiftGammaGainContrastRGB.
                const float grading[3][4] = {
                    {-0.02f, 0.92f, 1.04f, 0.03f}, {-0.02f, 0.96f, 1.03f, 0.05f}, {0.03f, 0.95f, 1.03f, -0.02f}};
                colorCorrection->setLiftGammaGainContrastRGB(grading);
            }
            e = colorCorrection;
            break;
        }
        // e is null only for hints; every other piece gets its rectangle and joins the element
        // tree in table order.
        if (e != nullptr)
        {
            e->position = toBox(piece.rect);
            appendChild(e);
        }
    }
}

QuiltraGUI::~QuiltraGUI() noexcept
{
    // Without a window nothing draws any more, so the hints no longer use the font; the widgets
    // themselves end with the element tree, in the base classes' destructors.
    closeUI();
    // Released with destroyAndFree to match the mallocNew that made it; the pointer is cleared
    // afterwards.
    nemra::destroyAndFree(hintFont);
    hintFont = nullptr;
}

void QuiltraGUI::addHint(const layout::HintPlace& place) noexcept
{
    // The hint shows the named parameter in the shared hintFont, so it needs the font the
    // constructor made.
    auto* hint = nemra::mallocNew<nemra::UIParamHint>(context, client->param(place.param), hintFont);
    hint->textSize = 9.5f;
    hint->position = toBox(place.rect());
    hint->zOrder = 3;
    // The label's depth runs from 10000 below place.depth up to it: depth 30000 gives 20000 to
    // 30000.
    hint->labelDepthTo = static_cast<uint16_t>(place.depth);
    hint->labelDepthFrom = static_cast<uint16_t>(place.depth - 10000);
    appendChild(hint);
}

void QuiltraGUI::fetchProcessedData(const float* input, const float* output, const float* detectorLevel,
                                    const float* gain, int frames, float sampleRate) noexcept
{
    // Called on the audio thread and relies on the members the constructor's piece loop created.
    // The waveforms take raw samples; the gain display takes levels and gains and applies its own
    // pause.
    inputWaveform->fifo.push(input, frames, sampleRate);
    outputWaveform->fifo.push(output, frames, sampleRate);
    gainDisplay->fetchProcessedData(detectorLevel, gain, frames, sampleRate);
}

} // namespace quiltra
