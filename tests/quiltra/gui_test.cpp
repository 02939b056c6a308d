// The effect's editor: its widgets in order with their rectangles and settings, its size, the clicks
// that the layout routes, and the displays filled by audio processed with the editor open.

#include <gtest/gtest.h>

#include <cmath>
#include <typeinfo>

#include "editor.h"
#include "gaindisplay.h"
#include "nemra/gui/context.h"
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
namespace {

using nemra::RGBA;
using test::OpenEditor;
using vek::box2i;

// The widget families that a row of the layout table can name; isKind turns each one into a
// dynamic_cast on the child.
enum class Kind
{
    waveform,
    gainDisplay,
    slider,
    knob,
    radioSet,
    weightDisplay,
    pushRadio,
    onOffSwitch,
    logo,
    hint,
    colorCorrection
};

// True when e's dynamic type is, or derives from, the class for k. A null e gives false, since
// dynamic_cast of a null pointer yields null.
bool isKind(nemra::UIElement* e, Kind k)
{
    switch (k)
    {
    case Kind::waveform: return dynamic_cast<Waveform*>(e) != nullptr;
    case Kind::gainDisplay: return dynamic_cast<GainDisplay*>(e) != nullptr;
    case Kind::slider: return dynamic_cast<nemra::UISlider*>(e) != nullptr;
    case Kind::knob: return dynamic_cast<nemra::UIKnob*>(e) != nullptr;
    case Kind::radioSet: return dynamic_cast<orvale::OrvaleRadioButtonSet*>(e) != nullptr;
    case Kind::weightDisplay: return dynamic_cast<WeightDisplay*>(e) != nullptr;
    case Kind::pushRadio: return dynamic_cast<orvale::UIPushRadio*>(e) != nullptr;
    case Kind::onOffSwitch: return dynamic_cast<nemra::UIOnOffSwitch*>(e) != nullptr;
    case Kind::logo: return dynamic_cast<nemra::UILogo*>(e) != nullptr;
    case Kind::hint: return dynamic_cast<nemra::UIParamHint*>(e) != nullptr;
    case Kind::colorCorrection: return dynamic_cast<nemra::UIColorCorrection*>(e) != nullptr;
    }
    // Reached only for a value outside the enumerators, because every case above returns.
    return false;
}

// The parameter a widget edits, or -1.
int paramOf(nemra::UIElement* e)
{
    // Returns the index of the widget's param for the six classes tried in turn, and -1 for any
    // other widget, such as the waveforms, displays, logo and colour correction. The table marks
    // those with -1 as well. A match reads param, so a matched widget must have one.
    if (auto* k = dynamic_cast<nemra::UIKnob*>(e))
        return k->param->index();
    if (auto* s = dynamic_cast<nemra::UISlider*>(e))
        return s->param->index();
    if (auto* p = dynamic_cast<orvale::UIPushRadio*>(e))
        return p->param->index();
    if (auto* h = dynamic_cast<nemra::UIParamHint*>(e))
        return h->param->index();
    if (auto* w = dynamic_cast<nemra::UIOnOffSwitch*>(e))
        return w->param->index();
    if (auto* r = dynamic_cast<orvale::OrvaleRadioButtonSet*>(e))
        return r->param->index();
    return -1;
}

// Checks the editor's exact child list: the class of each child, the parameter it edits, its
// position and its drawing layer.
TEST(QuiltraEditor, ThirtyEightChildrenInOrderWithTheirRectangles)
{
    OpenEditor e(44100.0, false);
    struct Row
    {
        Kind kind;
        int param;
        box2i rect;
    };
    // Rows follow the editor's children order. Each box2i is {x0, y0, x1, y1}. For example, the
    // last row spans the whole 626 by 487 editor, the size checked by the size test.
    const Row rows[38] = {
        {Kind::waveform, -1, {11, 75, 150, 141}},
        {Kind::waveform, -1, {475, 75, 614, 141}},
        {Kind::gainDisplay, -1, {174, 69, 452, 246}},
        {Kind::slider, paramOutput, {578, 172, 625, 240}},
        {Kind::slider, paramDryMix, {462, 172, 509, 240}},
        {Kind::knob, paramAmount, {513, 178, 573, 238}},
        {Kind::knob, paramDetectorBass, {29, 396, 89, 456}},
        {Kind::radioSet, paramWeighting, {17, 181, 135, 284}},
        {Kind::weightDisplay, -1, {16, 306, 102, 362}},
        {Kind::knob, paramGain, {173, 303, 261, 391}},
        {Kind::knob, paramSpeed, {157, 406, 197, 446}},
        {Kind::knob, paramRelRatio, {238, 406, 278, 446}},
        {Kind::pushRadio, paramGainMul, {268, 286, 289, 334}},
        {Kind::pushRadio, paramGainClip, {148, 283, 190, 299}},
        {Kind::pushRadio, paramOversampling, {522, 468, 587, 483}},
        {Kind::knob, paramDrive, {365, 303, 453, 391}},
        {Kind::knob, paramHP, {337, 400, 377, 440}},
        {Kind::knob, paramLP, {441, 400, 481, 440}},
        {Kind::knob, paramSatSmooth, {450, 280, 485, 315}},
        {Kind::knob, paramMood, {392, 419, 427, 454}},
        {Kind::onOffSwitch, paramSaturation, {336, 281, 355, 308}},
        {Kind::pushRadio, paramSatCurve, {495, 283, 614, 462}},
        {Kind::pushRadio, paramHPPre, {331, 456, 380, 473}},
        {Kind::pushRadio, paramLPPre, {436, 456, 485, 473}},
        {Kind::logo, -1, {16, 3, 80, 59}},
        {Kind::hint, paramDetectorBass, {38, 455, 80, 477}},
        {Kind::hint, paramSpeed, {158, 385, 196, 403}},
        {Kind::hint, paramRelRatio, {239, 385, 277, 403}},
        {Kind::hint, paramLP, {440, 380, 482, 398}},
        {Kind::hint, paramHP, {338, 380, 376, 398}},
        {Kind::hint, paramMood, {390, 454, 428, 476}},
        {Kind::hint, paramSatSmooth, {449, 316, 487, 338}},
        {Kind::hint, paramOutput, {582, 156, 620, 174}},
        {Kind::hint, paramDryMix, {466, 156, 504, 174}},
        {Kind::hint, paramGain, {198, 280, 236, 302}},
        {Kind::hint, paramDrive, {390, 281, 428, 299}},
        {Kind::hint, paramAmount, {523, 235, 565, 253}},
        {Kind::colorCorrection, -1, {0, 0, 626, 487}},
    };
    const auto& children = e.editor->children;
    // Stops the test before the loop when the count differs, so children is never indexed past its
    // end.
    ASSERT_EQ(children.length(), 38u);
    for (int i = 0; i < 38; ++i)
    {
        nemra::UIElement* c = children[size_t(i)];
        // The trailing << i tags each failure with its row index.
        EXPECT_TRUE(isKind(c, rows[i].kind)) << i;
        EXPECT_EQ(paramOf(c), rows[i].param) << i;
        EXPECT_EQ(c->position, rows[i].rect) << i;
        // Only the parameter hints sit on layer 3, above all other widgets on layer 0.
        EXPECT_EQ(c->zOrder, rows[i].kind == Kind::hint ? 3 : 0) << i;
    }
    // The references name the same widgets.
    EXPECT_EQ(e.editor->inputWaveform, children[0]);
    EXPECT_EQ(e.editor->gainDisplay, children[2]);
    EXPECT_EQ(e.editor->colorCorrection, children[37]);
    // The colour correction carries flagRaw and no other flag bit.
    EXPECT_EQ(children[37]->flags, uint32_t(nemra::flagRaw));
}

// Checks the per-family settings of knobs, sliders, push buttons and hints, and the compositor's
// lighting.
TEST(QuiltraEditor, SettingsOfTheWidgetFamilies)
{
    OpenEditor e(44100.0, false);
    QuiltraGUI& g = *e.editor;
    constexpr float kPi = 3.14159265358979f;
    // Large knobs hollow with six LEDs, small ones cylinders with one; trails by family.
    EXPECT_EQ(g.gainKnob->style, nemra::KnobStyle::hollow);
    EXPECT_EQ(g.gainKnob->ledCount, 6);
    EXPECT_EQ(g.speedKnob->style, nemra::KnobStyle::cylinder);
    EXPECT_EQ(g.speedKnob->ledCount, 1);
    EXPECT_FLOAT_EQ(g.gainKnob->sensivity(), 0.225f);
    EXPECT_FLOAT_EQ(g.amountKnob->sensivity(), 0.275f);
    EXPECT_FLOAT_EQ(g.hpKnob->sensivity(), 0.2f);
    EXPECT_FLOAT_EQ(g.gainKnob->baseAngle, 0.0f);
    EXPECT_FLOAT_EQ(g.moodKnob->baseAngle, 0.0f);
    // The HP knob's trail starts at 0.75 pi, while the LP knob's starts at its minimum, so the two
    // filter knobs trail from opposite ends.
    EXPECT_FLOAT_EQ(g.hpKnob->baseAngle, 0.75f * kPi); // the trail runs from the maximum
    EXPECT_FLOAT_EQ(g.lpKnob->baseAngle, g.lpKnob->minAngle);
    EXPECT_FLOAT_EQ(g.satSmoothKnob->maxAngle, 0.8f * kPi);
    // RGBA compares all four channels, so the gain knob's alpha of 0 differs from the drive knob's
    // 70.
    EXPECT_EQ(g.gainKnob->trailDiffuseLit, (RGBA{70, 70, 70, 0}));
    EXPECT_EQ(g.driveKnob->trailDiffuseLit, (RGBA{255, 255, 255, 70}));
    EXPECT_EQ(g.detectorBassKnob->trailDiffuseUnlit, (RGBA{138, 138, 138, 100}));
    // Sliders.
    for (nemra::UISlider* s : {g.outputSlider, g.dryMixSlider})
    {
        EXPECT_FLOAT_EQ(s->sensivity(), 0.6f);
        EXPECT_EQ(s->trackDepth, 50000);
        EXPECT_EQ(s->handleStyle, nemra::SliderHandleStyle::flat);
    }
    // Push buttons by row; the saturation rows are enabled by Saturation.
    EXPECT_EQ(g.gainMulButtons->selectedEmissive, 192);
    EXPECT_EQ(g.oversamplingButtons->pushDepth, -8000);
    EXPECT_EQ(g.satCurveButtons->selectedEmissive, 60);
    EXPECT_EQ(g.hpPreButtons->selectedEmissive, 90);
    EXPECT_EQ(g.hpPreButtons->pushDepth, -40000);
    // Compares pointers: the buttons must hold the client's own Saturation parameter object.
    EXPECT_EQ(g.satCurveButtons->enableParam, g.client->param(paramSaturation));
    EXPECT_EQ(g.lpPreButtons->enableParam, g.client->param(paramSaturation));
    EXPECT_EQ(g.gainClipButtons->enableParam, nullptr);
    // Hints: label depths from depth - 10000 to depth.
    auto* bassHint = static_cast<nemra::UIParamHint*>(g.children[25]);
    EXPECT_EQ(bassHint->labelDepthTo, 16500);
    // 16500 minus 10000 gives 6500, the from-depth.
    EXPECT_EQ(bassHint->labelDepthFrom, 6500);
    // The retuned lights.
    auto* pbr = dynamic_cast<nemra::PBRCompositor*>(g.compositor);
    ASSERT_NE(pbr, nullptr);
    EXPECT_FLOAT_EQ(pbr->ambientLevel, 0.042f);
    EXPECT_NEAR(pbr->diffuseLightDirection[0], -0.4380f, 1e-4f);
    EXPECT_EQ(g.updateMargin, 19);
}

// The reported size stays 626 by 487 with no window, after a frame, and after the window closes.
TEST(QuiltraEditor, SizeIs626By487BeforeAndAfterTheWindowOpens)
{
    OpenEditor e(44100.0, false);
    int w = 0, h = 0;
    e.editor->getGUISize(&w, &h);
    EXPECT_EQ(w, 626);
    EXPECT_EQ(h, 487);
    e.openWindow();
    e.window->frame();
    e.editor->getGUISize(&w, &h);
    EXPECT_EQ(w, 626);
    EXPECT_EQ(h, 487);
    e.closeWindow();
    e.editor->getGUISize(&w, &h);
    EXPECT_EQ(w, 626);
    EXPECT_EQ(h, 487);
}

TEST(QuiltraEditor, OversamplingClicksReachX1ToX8Only)
{
    OpenEditor e;
    auto* os = static_cast<nemra::IntegerParameter*>(e.client->param(paramOversampling));
    const int y = 475;
    // The centres of the four buttons inside the row's rectangle, x 522 to 587. y = 475 lies
    // within its 468 to 483 span.
    const int centres[4] = {530, 546, 562, 579};
    // Clicking button i sets value i. The order 3, 0, 2, 1 changes the value on each press and
    // ends on 1, which the next loop expects to stay put.
    for (int i : {3, 0, 2, 1})
    {
        e.window->click(centres[i], y);
        e.window->release(centres[i], y);
        EXPECT_EQ(os->value(), i);
    }
    // Between the buttons, and past the last one: nothing changes.
    for (int x : {538, 587, 600})
    {
        e.window->click(x, y);
        e.window->release(x, y);
        EXPECT_EQ(os->value(), 1) << x;
    }
    // The larger factors come from the host only.
    e.client->setParameterFromHost(paramOversampling, 1.0f);
    EXPECT_EQ(os->value(), 8);
    // One frame is drawn with a value that no button stands for.
    e.window->frame();
}

TEST(QuiltraEditor, SaturationOffStillLetsItsButtonsChangeTheirParameters)
{
    OpenEditor e;
    auto* sat = static_cast<nemra::BoolParameter*>(e.client->param(paramSaturation));
    auto* curve = static_cast<nemra::IntegerParameter*>(e.client->param(paramSatCurve));
    auto* hpPre = static_cast<nemra::BoolParameter*>(e.client->param(paramHPPre));
    auto* lpPre = static_cast<nemra::BoolParameter*>(e.client->param(paramLPPre));
    // Saturation must start off for the test to show that its buttons still work while disabled.
    ASSERT_FALSE(sat->value());
    // Each press is a click and a release, then a frame, so the editor takes in the change before
    // the next check.
    auto press = [&](int x, int y) {
        e.window->click(x, y);
        e.window->release(x, y);
        e.window->frame();
    };
    // The offsets are measured from the satCurve rectangle's corner at (495, 283).
    press(495 + 90, 283 + 150); // "tube"
    EXPECT_EQ(curve->value(), 0);
    press(495 + 30, 283 + 30); // "bitcrush"
    EXPECT_EQ(curve->value(), 4);
    // HP pre starts true, so pressing "post" must turn it false.
    ASSERT_TRUE(hpPre->value());
    press(331 + 37, 456 + 8); // "post"
    EXPECT_FALSE(hpPre->value());
    press(436 + 37, 456 + 8); // "post"
    EXPECT_FALSE(lpPre->value());
    press(436 + 12, 456 + 8); // "pre"
    EXPECT_TRUE(lpPre->value());
    // While saturation is off the chosen button does not glow.
    const nemra::ImageRef<RGBA> diffuse = e.editor->diffuseMap->levels[0]->toRef();
    // With Saturation off, the chosen button's alpha equals the plain picture's alpha, so it adds
    // no glow.
    EXPECT_EQ(diffuse(495 + 30, 283 + 50).a, e.editor->diffusePicture->operator()(495 + 30, 283 + 50).a);
    press(345, 294); // the switch
    EXPECT_TRUE(sat->value());
    // Thirty frames let the change reach the diffuse map. The alpha of 60 then matches
    // satCurveButtons' selectedEmissive from the settings test.
    for (int k = 0; k < 30; ++k)
        e.window->frame();
    EXPECT_EQ(diffuse(495 + 30, 283 + 50).a, 60);
}

// The amount hint overlaps the knob's disc. The click must reach the knob even though the hint
// lies on a higher layer.
TEST(QuiltraEditor, AClickInsideTheAmountHintReachesTheAmountKnob)
{
    OpenEditor e;
    auto* amount = static_cast<nemra::FloatParameter*>(e.client->param(paramAmount));
    const double before = amount->getNormalized();
    // (543, 236) lies inside the hint (523, 235, 565, 253) and inside the knob's disc.
    EXPECT_TRUE(e.window->click(543, 236));
    EXPECT_EQ(e.editor->context->dragged, e.editor->amountKnob);
    e.window->move(543, 236);
    // Dragging 24 pixels downward with the button held must lower the knob's normalized value.
    e.window->move(543, 260, nemra::MouseState{true});
    e.window->release(543, 260);
    EXPECT_LT(amount->getNormalized(), before);
}

TEST(QuiltraEditor, ProcessedAudioFillsTheThreeDisplays)
{
    OpenEditor e;
    const test::Channels drums = test::drums(44100, 3.0);
    // Three seconds of the drum loop are processed with the editor open.
    e.play(drums);
    // The waveforms hold sound, the gain history holds levels well above the silent floor.
    auto loud = [](const Waveform* w) {
        float peak = 0.0f;
        for (int k = 0; k < w->displayCount; ++k)
            peak = std::max(peak, std::fabs(w->displayBuffer[k]));
        return peak;
    };
    // A display count equal to kValues shows the buffer was filled completely.
    EXPECT_EQ(e.editor->inputWaveform->displayCount, Waveform::kValues);
    EXPECT_GT(loud(e.editor->inputWaveform), 0.05f);
    EXPECT_GT(loud(e.editor->outputWaveform), 0.05f);
    const GainDisplay* gd = e.editor->gainDisplay;
    ASSERT_EQ(gd->displayCount, GainDisplay::kHistory);
    // Starts far below any level, so the first entry always replaces it. The check then asks for a
    // peak above -60.
    float top = -1000.0f;
    for (int i = 0; i < gd->displayCount; ++i)
        top = std::max(top, gd->displayBuffer[i].level);
    EXPECT_GT(top, -60.0f);
    // And the window shows them: the scopes carry bright line pixels, the history dark curve pixels.
    const std::vector<RGBA> px = e.screen();
    // Counts pixels in the half-open box that match pred. screen() is read row by row, kWidth
    // pixels to a row.
    auto count = [&](box2i r, auto pred) {
        int n = 0;
        for (int y = r.y0; y < r.y1; ++y)
            for (int x = r.x0; x < r.x1; ++x)
                n += pred(px[size_t(y) * QuiltraGUI::kWidth + x]) ? 1 : 0;
        return n;
    };
    auto bright = [](RGBA p) { return p.r > 80 && p.g > 80; }; // the glass is near 25
    // The box sits inside the input waveform's rectangle (11, 75, 150, 141); the next one sits
    // inside the output waveform's.
    EXPECT_GT(count(box2i{20, 80, 140, 136}, bright), 60);
    EXPECT_GT(count(box2i{484, 80, 604, 136}, bright), 60);
    auto dark = [](RGBA p) { return p.r < 110; };
    // The box lies within the gain display's rectangle (174, 69, 452, 246).
    EXPECT_GT(count(box2i{180, 75, 440, 240}, dark), 200);
    e.save("quiltra_editor_drums.png");
}

} // namespace
} // namespace quiltra
