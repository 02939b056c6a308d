// The editor of libquiltra opened as Audio Unit hosts open it: through the Cocoa view factory named by
// the Cocoa-view property, and through the Carbon view component's entry, against the stand-in
// AppKit and HIToolbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "appkit/appkitstandin.h"
#include "audiotoolbox/audiotoolboxstandin.h"
#include "auview.h"
#include "unit.h"
#include "coregraphics/coregraphicsstandin.h"
#include "corefoundation/corefoundationstandin.h"
#include "foundation/foundationstandin.h"
#include "hitoolbox/hitoolboxstandin.h"
#include "nemra/gui/guitest.h"

extern "C" {
const void* CFBundleGetMainBundle();
const void* CFBundleCopyBundleURL(const void* bundle);
unsigned char CFEqual(const void* a, const void* b);
}

namespace {

using auhost::CarbonView;
using auhost::CocoaViewFactory;
using auhost::Host;
namespace appkit = standin::appkit;
namespace hi = standin::hitoolbox;
namespace cg = standin::coregraphics;
namespace objc = standin::objc;

constexpr int32_t kBadSelector = static_cast<int32_t>(0x80008002u);
constexpr int kEditorWidth = 626, kEditorHeight = 487;
constexpr uint32_t kCompositing = 0x80000;

// One open unit of the library, closed at the end unless the test closed it.
struct ViewUnit : ::testing::Test
{
    Host host{QUILTRA_AU_LIBRARY};
    void* storage = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(host.loaded());
        ASSERT_EQ(host.call(auhost::kComponentOpen, nullptr, {Host::w(host.instance())}), 0);
        storage = GetComponentInstanceStorage(host.instance());
        ASSERT_NE(storage, nullptr);
    }
    void TearDown() override
    {
        closeUnit();
        objc::drainAutoreleasePool();
    }
    void closeUnit()
    {
        if (storage != nullptr)
        {
            EXPECT_EQ(host.call(auhost::kComponentClose, storage, {Host::w(host.instance())}), 0);
        }
        storage = nullptr;
    }
    std::string factoryName()
    {
        int32_t status = -1;
        std::string name = CocoaViewFactory::className(host, storage, &status);
        EXPECT_EQ(status, 0);
        return name;
    }
};

uint32_t surfacePixel(const standin::coreimage::Surface& s, int x, int y)
{
    return s.pixels[size_t(y) * size_t(s.width) + size_t(x)];
}

nemra::OwnedImage<nemra::RGBA> picture(int w, int h, uint32_t (*pixel)(const void*, int, int), const void* source)
{
    nemra::OwnedImage<nemra::RGBA> out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t p = pixel(source, x, y);
            out(x, y) = nemra::RGBA{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), 255};
        }
    return out;
}

// What the stand-in AppKit put on the screen of a view.
nemra::OwnedImage<nemra::RGBA> screenOf(const standin::coreimage::Surface& surface)
{
    return picture(
        surface.width, surface.height,
        [](const void* s, int x, int y) { return surfacePixel(*static_cast<const standin::coreimage::Surface*>(s), x, y); }, &surface);
}

size_t distinctColours(const nemra::OwnedImage<nemra::RGBA>& image)
{
    std::set<uint32_t> colours;
    for (int y = 0; y < image.h; ++y)
        for (int x = 0; x < image.w; ++x)
        {
            const nemra::RGBA c = image(x, y);
            colours.insert(uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16);
        }
    return colours.size();
}

// "NemraCocoaViewFactory_" and the lower-case text of a version-4 UUID.
bool isFactoryName(const std::string& name)
{
    const std::string prefix = "NemraCocoaViewFactory_";
    if (name.size() != prefix.size() + 36 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string uuid = name.substr(prefix.size());
    for (size_t i = 0; i < uuid.size(); ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = uuid[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return uuid[14] == '4';
}

TEST_F(ViewUnit, ViewPropertiesNameTheFactoryClassAndTheCarbonComponent)
{
    uint32_t size = 0;
    uint8_t writable = 7;
    ASSERT_EQ(host.call(3, storage, {auhost::kPropertyCocoaUI, 0, 0, Host::w(&size), Host::w(&writable)}), 0);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(writable, 0);
    const int loadsBefore = appkit::applicationLoadCount();

    // The URL of the host's main bundle and the class name, both the host's to release.
    auhost::CocoaViewInfo info{};
    size = sizeof info;
    ASSERT_EQ(host.call(auhost::kGetProperty, storage, {auhost::kPropertyCocoaUI, 0, 0, Host::w(&info), Host::w(&size)}), 0);
    const void* mainURL = CFBundleCopyBundleURL(CFBundleGetMainBundle());
    EXPECT_TRUE(CFEqual(info.bundleLocation, mainURL));
    const std::string name = auhost::cfText(info.viewClass);
    EXPECT_EQ(standin::corefoundation::retainCountOf(info.viewClass), 1);
    EXPECT_EQ(standin::corefoundation::retainCountOf(info.bundleLocation), 1);
    for (const void* o : {info.viewClass, info.bundleLocation, mainURL})
        CFRelease(o);
    EXPECT_TRUE(isFactoryName(name)) << name;
    EXPECT_GT(appkit::applicationLoadCount(), loadsBefore);

    // Declared once per process: a second query and a second unit name the same class.
    const size_t classes = objc::registeredClassCount();
    EXPECT_EQ(factoryName(), name);
    {
        Host other{QUILTRA_AU_LIBRARY};
        ASSERT_EQ(other.call(auhost::kComponentOpen, nullptr, {Host::w(other.instance())}), 0);
        void* otherStorage = GetComponentInstanceStorage(other.instance());
        EXPECT_EQ(CocoaViewFactory::className(other, otherStorage), name);
        EXPECT_EQ(other.call(auhost::kComponentClose, otherStorage, {Host::w(other.instance())}), 0);
    }
    EXPECT_EQ(objc::registeredClassCount(), classes);

    // The Carbon view component: type 'auvw', the plug-in's code as subtype, the vendor's as maker.
    auhost::ComponentDescription view{};
    size = sizeof view;
    ASSERT_EQ(host.call(auhost::kGetProperty, storage, {auhost::kPropertyUIComponentList, 0, 0, Host::w(&view), Host::w(&size)}), 0);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(view.componentType, hi::fourCC("auvw"));
    EXPECT_EQ(view.componentSubType, hi::fourCC("Qltr"));
    EXPECT_EQ(view.componentManufacturer, hi::fourCC("Orvl"));
    EXPECT_EQ(view.componentFlags | view.componentFlagsMask, 0u);

    // Both are read-only.
    EXPECT_EQ(host.call(5, storage, {auhost::kPropertyCocoaUI, 0, 0, Host::w(&info), sizeof info}), -10879);
}

TEST_F(ViewUnit, FactoryClassIsAnAUCocoaUIBase)
{
    CocoaViewFactory factory(factoryName());
    ASSERT_NE(factory.cls, nullptr);
    EXPECT_STREQ(class_getName(class_getSuperclass(factory.cls)), "NSObject");

    Protocol* base = objc_getProtocol("AUCocoaUIBase");
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(class_conformsToProtocol(factory.cls, base));
    const char* viewTypes = "@@:^{ComponentInstanceRecord=[1q]}{CGSize=dd}";
    struct Row
    {
        const char* selector;
        const char* types;
        bool inProtocol;
    };
    for (Row r : {Row{"description", "@@:", false}, {"interfaceVersion", "I@:", true}, {"uiViewForAudioUnit:withSize:", viewTypes, true}})
    {
        EXPECT_STREQ(method_getTypeEncoding(class_getInstanceMethod(factory.cls, sel_registerName(r.selector))), r.types) << r.selector;
        const objc_method_description d = protocol_getMethodDescription(base, sel_registerName(r.selector), 1, 1);
        EXPECT_EQ(d.types != nullptr, r.inProtocol) << r.selector;
        if (r.inProtocol && d.types != nullptr)
        {
            EXPECT_STREQ(d.types, r.types);
        }
    }

    ASSERT_NE(factory.factory, nullptr);
    void* unused = &unused;
    EXPECT_NE(object_getInstanceVariable(factory.factory, "this", &unused), nullptr);
    EXPECT_EQ(unused, nullptr);
    EXPECT_EQ(standin::foundation::stringText(objc::send<id>(factory.factory, "description")), u"Filter View");
    EXPECT_EQ(objc::send<unsigned>(factory.factory, "interfaceVersion"), 0u);

    // A unit that is not one of ours (no instance storage) gets no view.
    long stranger = 0;
    EXPECT_EQ(factory.viewFor(&stranger), nullptr);
    EXPECT_EQ(factory.viewFor(nullptr), nullptr);
}

// The view handed to the host draws the editor; the same editor shown through the Carbon view gives
// the same picture.
TEST_F(ViewUnit, CocoaAndCarbonViewsShowTheEditor)
{
    CocoaViewFactory factory(factoryName());
    id view = factory.viewFor(host.instance(), {100, 100});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(object_getClassName(view)).rfind("NemraCustomView_", 0), 0u);
    const standin::NSRect frame = appkit::frameOf(view);
    EXPECT_EQ(frame.size.width, kEditorWidth); // the editor's own size, not the preferred one
    EXPECT_EQ(frame.size.height, kEditorHeight);
    EXPECT_EQ(appkit::superviewOf(view), nullptr); // made on its own, for the host to place

    id window = appkit::makeHostWindow(kEditorWidth, kEditorHeight);
    objc::send(appkit::contentView(window), "addSubview:", view);
    const standin::coreimage::Surface& surface = appkit::display(view, true);
    ASSERT_EQ(surface.width, kEditorWidth);
    ASSERT_EQ(surface.height, kEditorHeight);
    const auto cocoa = screenOf(surface);
    EXPECT_GT(distinctColours(cocoa), 1000u);
    EXPECT_TRUE(guitest::writePng("au_cocoa_view.png", cocoa));

    // The Carbon view takes the editor over: the Cocoa view leaves its window.
    hi::WindowRef carbonWindow = hi::makeWindow(kEditorWidth, kEditorHeight, kCompositing);
    CarbonView carbon(host);
    ASSERT_EQ(carbon.open(), 0);
    void* control = nullptr;
    ASSERT_EQ(carbon.create(host.instance(), carbonWindow, nullptr, &control), 0);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(appkit::subviewsOf(appkit::contentView(window)).empty());
    CGContextStandin* context = cg::makeContext(kEditorWidth, kEditorHeight);
    ASSERT_EQ(hi::drawControl(static_cast<hi::ViewRef>(control), context), 0);
    const auto carbonPicture = picture(
        kEditorWidth, kEditorHeight, [](const void* c, int x, int y) { return cg::pixel(static_cast<CGContextStandin*>(const_cast<void*>(c)), x, y); },
        context);
    EXPECT_TRUE(guitest::writePng("au_carbon_view.png", carbonPicture));
    int differences = 0;
    for (int y = 0; y < kEditorHeight; ++y)
        for (int x = 0; x < kEditorWidth; ++x)
            differences += std::memcmp(&cocoa(x, y), &carbonPicture(x, y), 4) != 0;
    EXPECT_EQ(differences, 0);
    cg::destroyContext(context);

    EXPECT_EQ(carbon.close(), 0);
    objc::send(view, "release");
    objc::send(window, "release");
    hi::destroyWindow(carbonWindow);
}

TEST_F(ViewUnit, SecondCocoaRequestClosesTheFirstView)
{
    CocoaViewFactory factory(factoryName());
    id window = appkit::makeHostWindow(kEditorWidth, kEditorHeight);
    id content = appkit::contentView(window);
    id first = factory.viewFor(host.instance());
    ASSERT_NE(first, nullptr);
    objc::send(content, "addSubview:", first);

    id second = factory.viewFor(host.instance());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The first editor window is gone before the second exists: out of its superview, its timer
    // stopped, and the view left to the host does nothing when asked to draw.
    EXPECT_EQ(appkit::superviewOf(first), nullptr);
    EXPECT_EQ(objc::retainCount(first), 1); // the host's own reference only
    int validTimers = 0;
    for (const auto& t : standin::foundation::timers())
        validTimers += t.valid;
    EXPECT_EQ(validTimers, 1);
    objc::send<void, standin::NSRect>(first, "drawRect:", standin::NSRect{{0, 0}, {10, 10}});

    objc::send(content, "addSubview:", second);
    EXPECT_GT(distinctColours(screenOf(appkit::display(second, true))), 1000u);

    for (id o : {first, second, window})
        objc::send(o, "release");
}

TEST_F(ViewUnit, CarbonViewOpenCreateClose)
{
    hi::WindowRef window = hi::makeWindow(kEditorWidth, kEditorHeight, kCompositing);
    CarbonView view(host);
    ASSERT_EQ(view.open(), 0);
    ASSERT_NE(view.storage(), nullptr);
    void* control = nullptr;
    ASSERT_EQ(view.create(host.instance(), window, hi::contentView(window), &control), 0);
    ASSERT_NE(control, nullptr);
    const hi::ViewInfo info = hi::viewInfo(static_cast<hi::ViewRef>(control));
    EXPECT_TRUE(info.userPane);
    EXPECT_EQ(info.window, window);
    EXPECT_EQ(info.parent, hi::contentView(window));
    EXPECT_EQ(info.width, kEditorWidth);
    EXPECT_EQ(info.height, kEditorHeight);
    EXPECT_FALSE(hi::installedHandlers().empty());
    EXPECT_EQ(hi::installedTimers().size(), 1u);

    EXPECT_EQ(view.close(), 0);
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_TRUE(hi::installedTimers().empty());
    hi::destroyWindow(window);
}

TEST_F(ViewUnit, CarbonViewRefusals)
{
    CarbonView view(host);
    ASSERT_EQ(view.open(), 0);
    for (int16_t what : {int16_t(-3), int16_t(-4), int16_t(0), int16_t(0x300), int16_t(0x302), int16_t(4)})
        EXPECT_EQ(view.call(what), kBadSelector) << what;

    // No unit behind the given one, and a window the Carbon view cannot live in: no control.
    hi::WindowRef plain = hi::makeWindow(kEditorWidth, kEditorHeight, 0);
    long stranger = 0;
    void* control = &control;
    EXPECT_EQ(view.create(&stranger, plain, nullptr, &control), kBadSelector);
    control = &control;
    EXPECT_EQ(view.create(host.instance(), plain, nullptr, &control), kBadSelector);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_EQ(view.close(), 0);
    hi::destroyWindow(plain);
}

// A Carbon view closed without having been created, or one whose editor another view has taken
// over, leaves the editor where it is.
TEST_F(ViewUnit, CarbonCloseTouchesOnlyItsOwnEditorWindow)
{
    CocoaViewFactory factory(factoryName());
    id cocoaView = factory.viewFor(host.instance());
    ASSERT_NE(cocoaView, nullptr);
    id window = appkit::makeHostWindow(kEditorWidth, kEditorHeight);
    objc::send(appkit::contentView(window), "addSubview:", cocoaView);
    {
        CarbonView idle(host);
        ASSERT_EQ(idle.open(), 0);
        EXPECT_EQ(idle.close(), 0);
    }
    EXPECT_EQ(appkit::superviewOf(cocoaView), appkit::contentView(window));

    hi::WindowRef carbonWindow = hi::makeWindow(kEditorWidth, kEditorHeight, kCompositing);
    CarbonView a(host), b(host);
    ASSERT_EQ(a.open(), 0);
    ASSERT_EQ(b.open(), 0);
    void* controlA = nullptr;
    void* controlB = nullptr;
    ASSERT_EQ(a.create(host.instance(), carbonWindow, nullptr, &controlA), 0);
    ASSERT_EQ(b.create(host.instance(), carbonWindow, nullptr, &controlB), 0);
    const auto handlers = hi::installedHandlers().size();
    EXPECT_EQ(a.close(), 0); // b holds the editor now
    EXPECT_EQ(hi::installedHandlers().size(), handlers);
    EXPECT_EQ(hi::installedTimers().size(), 1u);
    EXPECT_EQ(b.close(), 0);
    EXPECT_TRUE(hi::installedTimers().empty());

    objc::send(cocoaView, "release");
    objc::send(window, "release");
    hi::destroyWindow(carbonWindow);
}

// A knob dragged in the view the host placed moves the unit's parameter, as the host reads it, and
// the host hears of it as one gesture of value changes.
TEST_F(ViewUnit, KnobDragThroughTheCocoaViewReachesTheUnit)
{
    const auto gain = [&] {
        float v = -1;
        EXPECT_EQ(host.call(6, storage, {0, 0, 0, Host::w(&v)}), 0);
        return v;
    };
    const float before = gain();
    CocoaViewFactory factory(factoryName());
    id view = factory.viewFor(host.instance());
    ASSERT_NE(view, nullptr);
    id window = appkit::makeHostWindow(kEditorWidth, kEditorHeight);
    objc::send(appkit::contentView(window), "addSubview:", view);
    appkit::display(view, true);

    // The gain knob's centre (217, 347) in editor pixels, in the window's bottom-up points.
    const auto at = [](double x, double y) {
        appkit::EventFields e;
        e.locationInWindow = {x + 2, kEditorHeight - y - 3};
        return appkit::makeEvent(e);
    };
    standin::audiotoolbox::clearEvents();
    appkit::setPressedMouseButtons(1);
    objc::send(view, "mouseDown:", at(217, 347));
    for (int y = 340; y >= 300; y -= 10)
        objc::send(view, "mouseDragged:", at(217, y));
    appkit::setPressedMouseButtons(0);
    objc::send(view, "mouseUp:", at(217, 300));
    objc::drainAutoreleasePool();
    EXPECT_GT(gain(), before + 0.05f);
    std::string kinds;
    for (const auto& e : standin::audiotoolbox::events())
    {
        EXPECT_EQ(e.unit, host.instance());
        EXPECT_EQ(e.parameter, 0u);
        kinds += char('0' + e.type);
    }
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), '1') << kinds; // begin gesture
    EXPECT_EQ(kinds.back(), '2') << kinds;  // end gesture
    EXPECT_GE(std::count(kinds.begin(), kinds.end(), '0'), 3) << kinds;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), '1') + std::count(kinds.begin(), kinds.end(), '2'), 2) << kinds;

    objc::send(view, "release");
    objc::send(window, "release");
}

// Drum-like bursts: a decaying 110 Hz tone starting every quarter second.
int32_t supplyBursts(void*, uint32_t*, const auhost::AudioTimeStamp* t, uint32_t, uint32_t frames, auhost::AudioBufferList2* list)
{
    for (uint32_t b = 0; b < list->mNumberBuffers; ++b)
        for (uint32_t i = 0; i < frames; ++i)
        {
            const double n = t->mSampleTime + i;
            const double sinceHit = std::fmod(n, 11025.0) / 44100.0;
            static_cast<float*>(list->mBuffers[b].mData)[i] =
                static_cast<float>(0.8 * std::exp(-sinceHit * 20.0) * std::sin(2.0 * M_PI * 110.0 * n / 44100.0));
        }
    return 0;
}

// The host's audio thread renders all along while its user-interface thread opens views, ticks and
// paints them: the editor made through a view is fed by the audio thread (the waveforms fill), and
// the two threads meet only through the editor hand-off.
TEST_F(ViewUnit, AudioFeedsTheEditorOpenedThroughAView)
{
    auhost::AURenderCallbackStruct input{&supplyBursts, nullptr};
    ASSERT_EQ(host.call(5, storage, {23, 1, 0, Host::w(&input), sizeof input}), 0);
    ASSERT_EQ(host.call(1, storage, {}), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        constexpr uint32_t kBlock = 256;
        std::vector<float> left(kBlock), right(kBlock);
        auhost::AudioTimeStamp t{};
        t.mFlags = 1;
        for (int k = 0; !stop.load(); ++k)
        {
            auhost::AudioBufferList2 list{2, {{1, kBlock * 4, left.data()}, {1, kBlock * 4, right.data()}}};
            t.mSampleTime = double(k) * kBlock;
            uint32_t flags = 0;
            ASSERT_EQ(host.call(14, storage, {Host::w(&flags), Host::w(&t), 0, kBlock, Host::w(&list)}), 0);
            blocks.fetch_add(1);
        }
    });
    const auto renderSome = [&](int n) {
        const int target = blocks.load() + n;
        while (blocks.load() < target)
            std::this_thread::yield();
    };

    CocoaViewFactory factory(factoryName());
    id window = appkit::makeHostWindow(kEditorWidth, kEditorHeight);
    id view = nullptr;
    double now = 1000.0;
    for (int round = 0; round < 2; ++round) // the second request replaces the first view
    {
        if (view != nullptr)
            objc::send(view, "release");
        view = factory.viewFor(host.instance());
        ASSERT_NE(view, nullptr);
        objc::send(appkit::contentView(window), "addSubview:", view);
        const standin::coreimage::Surface before = appkit::display(view, true);
        for (int tick = 0; tick < 12; ++tick)
        {
            renderSome(20); // about 0.12 s of audio per tick
            now += 0.1;
            standin::foundation::setReferenceTime(now);
            standin::foundation::fireTimers();
            appkit::display(view, false);
        }
        // The input waveform's screen has filled with the bursts.
        const standin::coreimage::Surface& after = appkit::surfaceOf(view);
        int changed = 0;
        for (int y = 75; y < 140; ++y)
            for (int x = 12; x < 150; ++x)
                changed += surfacePixel(before, x, y) != surfacePixel(after, x, y);
        EXPECT_GT(changed, 300) << "round " << round;
    }
    stop.store(true);
    audio.join();

    const auto shot = screenOf(appkit::display(view, true));
    EXPECT_TRUE(guitest::writePng("au_cocoa_view_playing.png", shot));
    objc::send(view, "release");
    objc::send(window, "release");
}

// AppKit refuses to make the editor's view: the factory gives the host nil, the unit sounds exactly
// as one that never saw an editor, and the next request gives the view.
TEST(ViewRefused, NoViewThenTheSameSoundThenAView)
{
    auhost::PlanarSource source{{std::vector<float>(4096), std::vector<float>(4096)}};
    for (size_t i = 0; i < 4096; ++i)
        source.channels[0][i] = source.channels[1][i] = std::sin(0.05f * static_cast<float>(i)) * (i % 700 < 25 ? 0.9f : 0.08f);
    const auto renderAll = [&](auhost::Unit& u) {
        EXPECT_EQ(u.set(23, auhost::scope::input, 0, source.callbackRecord()), 0);
        EXPECT_EQ(u.call(auhost::selector::initialize, {}), 0);
        std::vector<float> out[2] = {std::vector<float>(4096), std::vector<float>(4096)};
        for (uint32_t at = 0; at < 4096; at += 256)
        {
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            EXPECT_EQ(u.render(at, 256, outs, 2), 0);
        }
        return std::vector<std::vector<float>>{out[0], out[1]};
    };
    auhost::Unit reference{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(reference.open());
    const auto expected = renderAll(reference);

    auhost::Unit unit{QUILTRA_AU_LIBRARY};
    ASSERT_TRUE(unit.open());
    int32_t status = -1;
    CocoaViewFactory factory(CocoaViewFactory::className(unit.host(), unit.storage(), &status));
    ASSERT_EQ(status, 0);
    const auto validTimers = [] {
        int n = 0;
        for (const auto& t : standin::foundation::timers())
            n += t.valid;
        return n;
    };
    const int timers = validTimers();
    appkit::refuseViewInits(1);
    EXPECT_EQ(factory.viewFor(unit.instance()), nullptr);
    EXPECT_EQ(validTimers(), timers); // nothing of the refused window keeps running
    EXPECT_EQ(renderAll(unit), expected);

    id view = factory.viewFor(unit.instance());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(appkit::frameOf(view).size.width, kEditorWidth);
    objc::send(view, "release");
    objc::drainAutoreleasePool();
}

// The unit ends while the host still holds both kinds of view: neither reaches the ended unit.
TEST_F(ViewUnit, UnitClosedBeforeItsViews)
{
    CocoaViewFactory factory(factoryName());
    id cocoaView = factory.viewFor(host.instance());
    ASSERT_NE(cocoaView, nullptr);
    hi::WindowRef carbonWindow = hi::makeWindow(kEditorWidth, kEditorHeight, kCompositing);
    CarbonView carbon(host), idle(host);
    ASSERT_EQ(carbon.open(), 0);
    ASSERT_EQ(idle.open(), 0);
    void* control = nullptr;
    ASSERT_EQ(carbon.create(host.instance(), carbonWindow, nullptr, &control), 0);

    closeUnit();
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_TRUE(hi::installedTimers().empty());
    // The host's Cocoa view finds no window any more; events and paints do nothing.
    objc::send<void, standin::NSRect>(cocoaView, "drawRect:", standin::NSRect{{0, 0}, {10, 10}});
    appkit::EventFields click;
    click.locationInWindow = {100, 100};
    objc::send(cocoaView, "mouseDown:", appkit::makeEvent(click));
    EXPECT_EQ(carbon.close(), 0);
    EXPECT_EQ(idle.close(), 0);
    objc::send(cocoaView, "release");
    hi::destroyWindow(carbonWindow);
}

} // namespace

namespace {

// An effect without an editor: no view properties, and its Carbon view makes nothing.
TEST(ViewWithoutEditor, ViewsRefused)
{
    Host host{AU_NOEDITOR_LIBRARY};
    ASSERT_TRUE(host.loaded());
    ASSERT_EQ(host.call(auhost::kComponentOpen, nullptr, {Host::w(host.instance())}), 0);
    void* storage = GetComponentInstanceStorage(host.instance());
    ASSERT_NE(storage, nullptr);
    for (uint32_t id : {auhost::kPropertyUIComponentList, auhost::kPropertyCocoaUI})
    {
        uint8_t data[32] = {};
        uint32_t size = sizeof data;
        EXPECT_EQ(host.call(auhost::kGetProperty, storage, {id, 0, 0, Host::w(data), Host::w(&size)}), -10879) << id;
    }

    hi::WindowRef window = hi::makeWindow(kEditorWidth, kEditorHeight, kCompositing);
    CarbonView view(host);
    ASSERT_EQ(view.open(), 0);
    void* control = &control;
    EXPECT_EQ(view.create(host.instance(), window, nullptr, &control), kBadSelector);
    EXPECT_EQ(control, nullptr);
    EXPECT_TRUE(hi::installedHandlers().empty());
    EXPECT_EQ(view.close(), 0);
    EXPECT_EQ(host.call(auhost::kComponentClose, storage, {Host::w(host.instance())}), 0);
    hi::destroyWindow(window);
}

} // namespace
