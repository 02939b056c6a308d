// The widget sheet: every widget in its states (idle, hovered, dragged or pressed, disabled where it
// applies), each in a small editor of its own, lit by the compositor and put together into one
// picture with captions in the bitmap font, written as widget_sheet.png into the build folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "gfx/resources.h"
#include "nemra/gui/graphics.h"
#include "nemra/gui/guitest.h"
#include "nemra/pbrwidgets/bargraph.h"
#include "nemra/pbrwidgets/browse.h"
#include "nemra/pbrwidgets/colorcorrection.h"
#include "nemra/pbrwidgets/knob.h"
#include "nemra/pbrwidgets/label.h"
#include "nemra/pbrwidgets/logo.h"
#include "nemra/pbrwidgets/onoffswitch.h"
#include "nemra/pbrwidgets/paramhint.h"
#include "nemra/pbrwidgets/slider.h"
#include "nemra/pbrwidgets/textbox.h"
#include "nemra/pbrwidgets/widget_harness.h"
#include "nemra/window/offscreen/offscreenwindow.h"
#include "orvale/gui/clickablevalue.h"
#include "orvale/gui/dosfont.h"
#include "orvale/gui/dropdown.h"
#include "orvale/gui/imageknob.h"
#include "orvale/gui/pushradio.h"
#include "orvale/gui/radiobutton.h"

using namespace nemra;
using namespace orvale;
using vek::box2i;

namespace {

// Each state's shot is one cell of this size; the sheet is laid out in these units.
constexpr int kCellW = 160;
constexpr int kCellH = 110;

// A plain panel to put widgets on: matte grey, a little metal so the sky shows.
class Panel : public GUIGraphics
{
public:
    // flagPBR makes the panel draw into the PBR diffuse, depth and material maps.
    Panel(int w, int h) : GUIGraphics(w, h, flagPBR) {}
    // The panel takes all the space it is offered.
    void reflow(box2i availableSpace) noexcept override { position = availableSpace; }
    // Fills only the rectangles passed in, each pixel with the same diffuse, depth 14000 and
    // material. Any area a widget leaves uncovered shows this flat panel.
    void onDrawPBR(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material, BoxArray rects) noexcept override
    {
        for (const box2i& r : rects)
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                {
                    diffuse(x, y) = RGBA{92, 96, 104, 0};
                    depth(x, y).l = 14000;
                    material(x, y) = RGBA{150, 20, 40, 255};
                }
    }
};

// A sky: light above, darker below, a warm band in the middle.
OwnedImage<RGBA>* makeSky()
{
    // v falls from 230 in the top row to 230 - 63 * 3 = 41 in the bottom one. Rows 29..35 (|y -
    // 32| < 4) lose 20 of green and 40 of blue. At y = 32 that gives {134, 114, 94}; no channel
    // goes negative.
    auto* sky = mallocNew<OwnedImage<RGBA>>(128, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
        {
            const int v = 230 - y * 3;
            const int warm = std::abs(y - 32) < 4 ? 40 : 0;
            (*sky)(x, y) = RGBA{static_cast<uint8_t>(v), static_cast<uint8_t>(v - warm / 2), static_cast<uint8_t>(v - warm), 255};
        }
    return sky;
}

// One editor with its client, font and off-screen window.
struct Cell : widget_test::Fixture
{
    // Builds the panel first and points the fixture's context at the panel's context. It then
    // gives that context the sky and opens the UI with no parent window. The off-screen window
    // comes last, since it is built on the panel's window listener.
    Cell() : widget_test::Fixture(false), font(quiltra::gfx::Lato_Semibold_ttf, quiltra::gfx::Lato_Semibold_ttf_size)
    {
        gui = mallocNew<Panel>(kCellW, kCellH);
        context = gui->context;
        gui->context->setSkybox(makeSky());
        gui->openUI(nullptr, nullptr, DAW::Unknown, GraphicsBackend::automatic);
        window = mallocNew<OffscreenWindow>(gui->windowListener, kCellW, kCellH, WindowPixelFormat::RGBA8);
    }
    ~Cell()
    {
        // The window goes first, as it was built on the panel's listener.
        destroyAndFree(window);
        destroyAndFree(gui); // ends the widgets before the client and its parameters
        context = nullptr;   // it was the editor's
    }

    // Sets the position before appending the widget and returns it, so callers can set its style
    // afterwards.
    template <class W>
    W* add(W* widget, box2i pos)
    {
        widget->position = pos;
        gui->appendChild(widget);
        return widget;
    }

    // Ticks and paints until the animations have settled.
    void settle(int frames = 30)
    {
        // Each frame of the off-screen window ticks the animations and paints; 30 frames is the
        // default wait.
        for (int i = 0; i < frames; ++i)
            window->frame();
    }

    // Settles, then captures the window. The shared pointer's deleter releases the image with
    // destroyAndFree instead of delete.
    std::shared_ptr<OwnedImage<RGBA>> shot()
    {
        settle();
        return std::shared_ptr<OwnedImage<RGBA>>(window->screenAsRGBA(), [](OwnedImage<RGBA>* p) { destroyAndFree(p); });
    }

    Font font;
    Panel* gui;
    OffscreenWindow* window;
};

using Shot = std::shared_ptr<OwnedImage<RGBA>>;

// Clicks on links open nothing while the sheet is made.
struct NoBrowser
{
    // Installs a browse function that ignores its argument and keeps the previous one. The
    // destructor puts that one back, so links are silenced only while this object lives.
    NoBrowser() : previous(setBrowseFunction([](const char*) noexcept {})) {}
    ~NoBrowser() { setBrowseFunction(previous); }
    BrowseFunction previous;
};
// The four values index kStateNames and the four columns of the sheet. Some rows give dragged and
// disabled a meaning of their own, noted where they do.
enum State
{
    idle,
    hovered,
    dragged,
    disabled
};
const char* const kStateNames[] = {"idle", "hovered", "dragged/pressed", "disabled/other"};

// Drives the cell's pointer into a state over the point (x, y): a move there, or a press held there
// followed by a small upward drag.
void enter(Cell& c, State s, int x, int y, int dragBy = -8)
{
    // Moving in from 30 pixels up and to the left makes the pointer arrive by motion rather than
    // start over the point.
    if (s == hovered || s == dragged)
    {
        c.window->move(x - 30, y - 30);
        c.window->move(x, y);
    }
    // Presses at (x, y) and drags in two halves: with the default -8 the pointer goes to y - 4,
    // then y - 8. With dragBy 0 both moves stay put, giving a plain press. The button is never
    // released, so the shot shows it still held.
    if (s == dragged)
    {
        c.window->click(x, y);
        c.window->move(x, y + dragBy / 2);
        c.window->move(x, y + dragBy);
    }
}

struct Row
{
    const char* name;
    // Each call builds its own Cell, so no state or widget carries over between columns.
    std::function<Shot(State)> make; // null result: the state does not apply
};

std::vector<Row> rows()
{
    // One Row per widget, in the order they appear on the sheet.
    std::vector<Row> r;
    r.push_back({"UIKnob", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     c.floatParam()->setFromHost(0.62);
                     // The value is set before the knob is built, so it starts at 0.62.
                     auto* k = c.add(mallocNew<UIKnob>(c.gui->context, c.floatParam()), box2i{35, 10, 125, 100});
                     k->style = KnobStyle::cylinder;
                     enter(c, s, 80, 55);
                     return c.shot();
                 }});
    r.push_back({"UIKnob dome, cone", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     c.floatParam()->setFromHost(0.3);
                     auto* a = c.add(mallocNew<UIKnob>(c.gui->context, c.floatParam()), box2i{10, 25, 70, 85});
                     a->style = KnobStyle::dome;
                     auto* b = c.add(mallocNew<UIKnob>(c.gui->context, c.timeParam()), box2i{90, 25, 150, 85});
                     b->style = KnobStyle::cone;
                     b->baseAngle = 0;
                     b->useTrailDiffuseNegative = true;
                     c.timeParam()->setFromHost(0.3);
                     // The pointer at (40, 55) is over the dome knob only (x 10..70).
                     enter(c, s, 40, 55);
                     return c.shot();
                 }});
    r.push_back({"UISlider", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     c.floatParam()->setFromHost(0.7);
                     auto* sl = c.add(mallocNew<UISlider>(c.gui->context, c.floatParam()), box2i{56, 20, 103, 88});
                     sl->handleHeight = 0.3f;
                     sl->handleWidth = 0.4f;
                     sl->trackWidth = 0.14f;
                     enter(c, s, 80, 36);
                     return c.shot();
                 }});
    r.push_back({"UIOnOffSwitch", [](State s) -> Shot {
                     Cell c;
                     auto* sw = c.add(mallocNew<UIOnOffSwitch>(c.gui->context, c.flagParam()), box2i{70, 40, 89, 67});
                     sw->diffuseOn = RGBA{255, 255, 255, 100};
                     sw->diffuseOff = RGBA{138, 138, 138, 100};
                     // The disabled column shows the switch after one click. The dragged column,
                     // with dragBy 0, only presses it.
                     if (s == disabled) // here: switched on
                         c.window->click(75, 50);
                     else
                         enter(c, s, 75, 50, 0);
                     return c.shot();
                 }});
    r.push_back({"UIParamHint", [](State s) -> Shot {
                     Cell c;
                     c.dryMixParam()->setFromHost(0.8);
                     auto* k = c.add(mallocNew<UIKnob>(c.gui->context, c.dryMixParam()), box2i{50, 5, 110, 65});
                     (void)k;
                     auto* h = c.add(mallocNew<UIParamHint>(c.gui->context, c.dryMixParam(), &c.font), box2i{45, 70, 115, 90});
                     h->zOrder = 3;
                     h->labelDepthTo = 40000;
                     h->labelDepthFrom = 30000;
                     // Hovered and dragged act on the knob above the hint (50..110 by 5..65), the
                     // drag going 12 pixels up.
                     if (s == hovered)
                         enter(c, s, 80, 35);
                     if (s == dragged)
                         enter(c, s, 80, 35, -12);
                     if (s == disabled) // here: a quarter faded in
                     {
                         // Starts an edit gesture and lets three frames pass. The hint's
                         // visibility is then forced to 0.25 and the whole hint marked dirty. One
                         // paint is captured instead of shot(), whose 30 settling frames would
                         // keep animating the visibility.
                         c.dryMixParam()->beginParamEdit();
                         c.settle(1);
                         c.settle(2);
                         h->visibility = 0.25f;
                         h->setDirtyWhole();
                         c.window->paint();
                         return Shot(c.window->screenAsRGBA(), [](OwnedImage<RGBA>* p) { destroyAndFree(p); });
                     }
                     return c.shot();
                 }});
    r.push_back({"UILabel, linked", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     auto* plain = c.add(mallocNew<UILabel>(c.gui->context, &c.font, "Transient"), box2i{});
                     plain->textSize(18);
                     plain->textColor(RGBA{230, 230, 230, 0});
                     plain->setCenterAndResize(80, 30);
                     // Built with an empty box, then centred on (80, 75) and sized to its text.
                     auto* link = c.add(mallocNew<UILabel>(c.gui->context, &c.font, "quiltra.invalid"), box2i{});
                     link->hasLink = true;
                     link->textSize(14);
                     link->textColor(RGBA{120, 190, 255, 60});
                     link->setCenterAndResize(80, 75);
                     // The link is pressed in the dragged column; with the silent browse function
                     // in place, that opens nothing.
                     NoBrowser quiet;
                     enter(c, s, 80, 75, 0);
                     return c.shot();
                 }});
    r.push_back({"UILogo", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     auto* image = mallocNew<OwnedImage<RGBA>>(64, 56);
                     for (int y = 0; y < 56; ++y)
                         for (int x = 0; x < 64; ++x)
                         {
                             // Opaque where the distance from the centre is within 6 of 20 (a
                             // ring) or under 8 (a core), and transparent elsewhere. Green is 120
                             // + x, at most 183, so it fits a byte.
                             const float d = std::hypot(x - 31.5f, y - 27.5f);
                             const float ring = std::fabs(d - 20) < 6 ? 1.0f : (d < 8 ? 1.0f : 0.0f);
                             (*image)(x, y) = RGBA{250, static_cast<uint8_t>(120 + x), 60, static_cast<uint8_t>(ring * 255)};
                         }
                     // The box is 64 x 56, the size of the image.
                     c.add(mallocNew<UILogo>(c.gui->context, image), box2i{48, 27, 112, 83});
                     NoBrowser quiet;
                     enter(c, s, 80, 55, 0);
                     return c.shot();
                 }});
    r.push_back({"OrvaleRadioButtonSet", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     // 103 pixels high gives rows of 34, as in the radio button test. The pointer
                     // at y = 80 is 75 into the set, in its third item (68..101).
                     auto* set = c.add(mallocNew<OrvaleRadioButtonSet>(c.gui->context, c.threeParam()), box2i{40, 5, 158, 108});
                     set->selectedDiffuse = RGBA{240, 240, 240, 0};
                     set->buttonRadius = 5.5f;
                     enter(c, s, 80, 80, 0);
                     return c.shot();
                 }});
    r.push_back({"UIPushRadio", [](State s) -> Shot {
                     Cell c;
                     const box2i rects[3] = {{0, 0, 36, 24}, {44, 0, 80, 24}, {88, 0, 124, 24}};
                     c.threeParam()->setFromHost(0.5);
                     // The enable flag is off only in the disabled column.
                     c.flagParam()->setFromHost(s == disabled ? 0.0 : 1.0);
                     c.add(mallocNew<UIPushRadio>(c.gui->context, c.threeParam(), c.flagParam(), rects, 3), box2i{18, 43, 142, 67});
                     enter(c, s, 125, 55, 0);
                     return c.shot();
                 }});
    r.push_back({"OrvaleDropdown", [](State s) -> Shot {
                     if (s == hovered) // the closed header has no hover look
                         return nullptr;
                     Cell c;
                     const char* labels[] = {"Flat", "Loud", "Bright"};
                     auto* d = c.add(mallocNew<OrvaleDropdown>(c.gui->context, c.threeParam(), &c.font, labels, 3), box2i{30, 10, 130, 98});
                     (void)d;
                     if (s == disabled) // here: open, pointer on an entry
                     {
                         // A click and release on the header open the list, and the move lands on
                         // an entry below it.
                         c.window->click(80, 15);
                         c.window->release(80, 15);
                         c.window->move(80, 75);
                     }
                     else
                     {
                         enter(c, s, 80, 15, 0);
                     }
                     return c.shot();
                 }});
    r.push_back({"UIClickableValue", [](State s) -> Shot {
                     if (s == disabled)
                         return nullptr;
                     Cell c;
                     for (int i = 0; i < 5; ++i)
                         c.add(mallocNew<UIClickableValue>(c.gui->context, c.floatParam(), i * 0.25f), box2i{30 + i * 22, 48, 44 + i * 22, 62});
                     enter(c, s, 81, 55, 0);
                     return c.shot();
                 }});
    r.push_back({"UITextBox", [](State s) -> Shot {
                     if (s == disabled || s == hovered) // no hover look
                         return nullptr;
                     Cell c;
                     c.add(mallocNew<UITextBox>(c.gui->context, &c.font, 14.0f, RGBA{30, 30, 30, 0}, RGBA{230, 226, 210, 10}), box2i{20, 40, 140, 68});
                     // The dragged column hovers, clicks into the box and types the six keys
                     // listed.
                     if (s != idle)
                         enter(c, hovered, 80, 55);
                     if (s == dragged)
                     {
                         c.window->click(80, 55);
                         for (Key k : {Key::Q, Key::u, Key::i, Key::l, Key::t, Key::digit4})
                             c.window->keyDown(k);
                     }
                     return c.shot();
                 }});
    r.push_back({"UIBargraph", [](State s) -> Shot {
                     if (s != idle)
                         return nullptr;
                     Cell c;
                     std::vector<RGBA> colours;
                     // Ten segment colours: the first two, the next two and the remaining six
                     // share a colour each.
                     for (int j = 0; j < 10; ++j)
                         colours.push_back(j < 2 ? RGBA{255, 60, 40, 0} : (j < 4 ? RGBA{255, 200, 40, 0} : RGBA{80, 255, 90, 0}));
                     // Four bars over the range 0..1, each with the ten colours.
                     auto* bars = c.add(mallocNew<UIBargraph>(c.gui->context, 4, colours.data(), 10, 0.0f, 1.0f), box2i{30, 5, 130, 105});
                     const float v[4] = {0.35f, 0.6f, 0.85f, 1.0f};
                     bars->setValues(v, 4);
                     return c.shot();
                 }});
    r.push_back({"UIImageKnob", [](State s) -> Shot {
                     if (s == disabled || s == hovered) // its picture replaces the glowing body
                         return nullptr;
                     Cell c;
                     // Frames of 48: a round cap with a pointer notch.
                     auto* image = mallocNew<OwnedImage<RGBA>>(192, 48);
                     for (int y = 0; y < 48; ++y)
                         for (int x = 0; x < 48; ++x)
                         {
                             const float d = std::hypot(x - 23.5f, y - 23.5f);
                             const float a = std::fmax(0.0f, std::fmin(1.0f, 21.0f - d));
                             const bool notch = std::fabs(x - 23.5f) < 2.5f && y < 16;
                             (*image)(x, y) = RGBA{static_cast<uint8_t>(a * 255), 0, 0, 255};
                             (*image)(x + 48, y) = notch ? RGBA{255, 120, 40, 120} : RGBA{60, 64, 70, 0};
                             // 230 - 2d stays above 0: the farthest corner is about 33.2 away,
                             // giving about 163. The notch is set apart at 150.
                             const uint8_t h = static_cast<uint8_t>(notch ? 150 : 230 - d * 2);
                             (*image)(x + 96, y) = RGBA{h, h, h, 255};
                             (*image)(x + 144, y) = RGBA{90, 200, 128, 255};
                         }
                     auto* pyramid = mallocNew<Mipmap<RGBA>>(0, image);
                     c.floatParam()->setFromHost(0.8);
                     c.add(mallocNew<UIImageKnob>(c.gui->context, c.floatParam(), pyramid), box2i{50, 25, 110, 85});
                     enter(c, s, 80, 55);
                     Shot shot = c.shot();
                     // The panel, and with it the knob, is destroyed before the pyramid the knob
                     // was given. The pointer is cleared because the panel is already gone.
                     destroyAndFree(c.gui);
                     c.gui = nullptr;
                     destroyAndFree(pyramid);
                     return shot;
                 }});
    r.push_back({"UIColorCorrection", [](State s) -> Shot {
                     if (s == hovered || s == dragged)
                         return nullptr;
                     Cell c;
                     c.floatParam()->setFromHost(0.62);
                     c.add(mallocNew<UIKnob>(c.gui->context, c.floatParam()), box2i{35, 10, 125, 100});
                     // The disabled column covers the whole cell with a colour correction placed
                     // after the knob.
                     if (s == disabled) // here: graded, as the effect's editor does
                     {
                         auto* cc = c.add(mallocNew<UIColorCorrection>(c.gui->context), box2i{0, 0, kCellW, kCellH});
                         const float m[3][4] = {{0.02f, 1.1f, 1.1f, 0.3f}, {0.0f, 1.0f, 1.05f, 0.3f}, {0.0f, 0.9f, 1.0f, 0.3f}};
                         cc->setLiftGammaGainContrastRGB(m);
                     }
                     return c.shot();
                 }});
    return r;
}

// Copies without bounds checks; the cell must lie wholly inside the sheet.
void blit(OwnedImage<RGBA>& sheet, const OwnedImage<RGBA>& cell, int x0, int y0)
{
    for (int y = 0; y < cell.h; ++y)
        for (int x = 0; x < cell.w; ++x)
            sheet(x0 + x, y0 + y) = cell(x, y);
}

// Mean absolute difference of red, green and blue per pixel, with alpha ignored; b must be at
// least as large as a.
double difference(const OwnedImage<RGBA>& a, const OwnedImage<RGBA>& b)
{
    double sum = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            sum += std::abs(a(x, y).r - b(x, y).r) + std::abs(a(x, y).g - b(x, y).g) + std::abs(a(x, y).b - b(x, y).b);
    return sum / (a.w * a.h);
}

} // namespace

TEST(WidgetSheet, EveryWidgetInItsStatesLitByTheCompositor)
{
    const std::vector<Row> all = rows();
    constexpr int kPad = 6, kCaption = 20, kHeader = 24;
    // Four columns of cells with padding: 4 * (160 + 6) + 6 = 670 pixels.
    const int width = 4 * (kCellW + kPad) + kPad;
    // Each row is a caption band, a cell and padding: with the 15 rows, 24 + 15 * 136 + 6 = 2070
    // pixels.
    const int height = kHeader + static_cast<int>(all.size()) * (kCellH + kCaption + kPad) + kPad;
    OwnedImage<RGBA> sheet(width, height);
    for (RGBA& p : sheet.pixels())
        p = RGBA{24, 26, 30, 255};
    // The title is drawn in the large font at (6, 4); 15 is its length in characters.
    drawDOSText(sheet.toRef(), DOSFontType::large, "Quiltra widgets", 15, RGBA{240, 240, 240, 255}, kPad, 4);

    for (size_t i = 0; i < all.size(); ++i)
    {
        const int y0 = kHeader + static_cast<int>(i) * (kCellH + kCaption + kPad);
        Shot states[4];
        for (int s = 0; s < 4; ++s)
        {
            // Each state is built, driven and shot on its own.
            states[s] = all[i].make(static_cast<State>(s));
            const int x0 = kPad + s * (kCellW + kPad);
            // Names are cut to 19 characters: "OrvaleRadioButtonSet" shows as
            // "OrvaleRadioButtonSe".
            const std::string caption = std::string(all[i].name).substr(0, 19);
            drawDOSText(sheet.toRef(), DOSFontType::small, caption.c_str(), caption.size(), RGBA{200, 200, 200, 255}, x0, y0 + 1);
            drawDOSText(sheet.toRef(), DOSFontType::small, kStateNames[s], std::strlen(kStateNames[s]), RGBA{140, 160, 200, 255}, x0,
                        y0 + 10);
            // A state that does not apply leaves its cell as bare background under the caption.
            if (states[s] != nullptr)
            {
                ASSERT_EQ(states[s]->w, kCellW);
                blit(sheet, *states[s], x0, y0 + kCaption);
            }
        }
        // Every state that applies shows something different from the idle one.
        ASSERT_NE(states[0], nullptr) << all[i].name;
        for (int s = 1; s < 4; ++s)
        {
            if (states[s] != nullptr)
            {
                // Each state that applies must differ from idle by more than 0.01 per pixel on
                // average.
                EXPECT_GT(difference(*states[0], *states[s]), 0.01) << all[i].name << " " << kStateNames[s];
            }
        }
    }
    // The file name has no folder, so it lands in the working directory, which the notes at the
    // top of this test give as the build folder.
    EXPECT_TRUE(guitest::writePng("widget_sheet.png", sheet));
}
