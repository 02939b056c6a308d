/*
 * Tests the parameter classes from the outside, mostly through tables of cases. Each case builds a
 * fresh parameter from a Factory, and Owned frees it with destroyAndFree when the case ends. The
 * case then sets a normalized value or a text and checks the plain value, the normalized value and
 * the texts read back. The later tests attach listeners, either directly or through a TestClient
 * acting as host. They check the order of host and listener events, the listener list after
 * removals, and that notifications from another thread never reach a removed listener.
 */
#include "nemra/client/params.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nemra/client/test_client.h"

using namespace nemra;

namespace {

// Non-finite inputs for the refusal tests; kInf also serves as the minus-infinity gain default and
// expected value.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

using Factory = std::function<Parameter*()>;

// Scope guard for one test case's parameter: made from the factory on construction and freed with
// destroyAndFree on destruction, so a failing expectation still frees it. Copying is deleted so
// the parameter is freed exactly once.
struct Owned
{
    Parameter* p;
    explicit Owned(const Factory& f) : p(f()) {}
    ~Owned() { destroyAndFree(p); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Parameter* operator->() const { return p; }
};

// Reads the plain value as a double by trying FloatParameter, then IntegerParameter, then
// BoolParameter. A bool gives 1.0 for true and 0.0 for false, so every kind compares with one
// number.
double plainValue(Parameter* p)
{
    if (auto* f = dynamic_cast<FloatParameter*>(p))
        return f->getValue();
    if (auto* i = dynamic_cast<IntegerParameter*>(p))
        return i->getValue();
    return dynamic_cast<BoolParameter*>(p)->getValue() ? 1.0 : 0.0;
}

// Each factory captures its arguments by value and returns a recipe, so a case table can be built
// once while each case still gets a new parameter. Every parameter here gets id 0 and a fixed
// name.
Factory boolean(bool def = false)
{
    return [def] { return mallocNew<BoolParameter>(0, "Flag", def); };
}
Factory integer(int lo, int hi, int def = 0)
{
    return [=] { return mallocNew<IntegerParameter>(0, "Int", "", lo, hi, def); };
}
Factory enumeration(std::vector<const char*> names, int def = 0)
{
    // The lambda holds its own copy of the names vector, and names.data() points into that copy.
    return [=] { return mallocNew<EnumParameter>(0, "Enum", names.data(), static_cast<int>(names.size()), def); };
}
// The decimals are applied with setTextDecimals after construction; two are used when none are
// given.
Factory linear(double lo, double hi, double def = 0.0, int decimals = 2)
{
    return [=] {
        auto* p = mallocNew<LinearFloatParameter>(0, "Lin", "", lo, hi, def);
        p->setTextDecimals(decimals);
        return p;
    };
}
Factory logarithmic(double lo, double hi, double def, int decimals = 2)
{
    return [=] {
        auto* p = mallocNew<LogFloatParameter>(0, "Log", "ms", lo, hi, def);
        p->setTextDecimals(decimals);
        return p;
    };
}
Factory gain(double maxDB, double defDB, double shape)
{
    return [=] { return mallocNew<GainParameter>(0, "Gain", maxDB, defDB, shape); };
}
Factory power(double lo, double hi, double def, double shape)
{
    return [=] { return mallocNew<PowFloatParameter>(0, "Pow", "", lo, hi, def, shape); };
}

// The range ends the effect takes from single-precision constants.
const double k9_3 = static_cast<double>(9.3f);
// Example: log(k0_1, 30) at x = 0.5 is sqrt(k0_1 * 30), about 1.73, which prints as "1.7" with one
// decimal.
const double k0_1 = static_cast<double>(0.1f);

} // namespace

// For each case, sets normalized x and checks three things: the plain value, the clamped
// normalized value read back, and that getForHost matches it exactly. Integer example: int [-5,5]
// at 0.45 gives -5 + 0.45 * 10 = -0.5, which rounds away from zero to -1, so normalized reads (-1
// + 5) / 10 = 0.4. Log example: plain is lo * (hi / lo)^x and is not clamped, so x = -1 gives lo *
// lo / hi while normalized reads 0.
TEST(Parameter, MappingsOfEveryKind)
{
    struct Case
    {
        const char* what;
        Factory make;
        double x;
        double plain;
        double plainTolerance;
        double normalized;
    };
    // Gain(12, 0, 2) maps x to 12 + 20 * 2 * log10(x) dB, so x = 10^-0.3 gives 12 - 12 = 0 dB.
    const double zeroDB = std::pow(10.0, -0.3);
    const Case cases[] = {
        {"int [0,2] 0.5", integer(0, 2), 0.5, 1, 0, 0.5},
        {"int [0,2] 0.25 rounds up", integer(0, 2), 0.25, 1, 0, 0.5},
        {"int [0,2] 0.24", integer(0, 2), 0.24, 0, 0, 0.0},
        {"int [0,2] 1.7 clamps", integer(0, 2), 1.7, 2, 0, 1.0},
        {"int [0,2] -0.3 clamps", integer(0, 2), -0.3, 0, 0, 0.0},
        {"int [-5,5] half away from zero, down", integer(-5, 5), 0.45, -1, 0, 0.4},
        {"int [-5,5] half away from zero, up", integer(-5, 5), 0.55, 1, 0, 0.6},
        {"int out of 32 bits gives the minimum", integer(0, 2), 1e10, 0, 0, 0.0},
        {"enum of three", enumeration({"x1", "x2", "x3"}), 1.0, 2, 0, 1.0},
        {"enum of one", enumeration({"only"}), 0.7, 0, 0, 0.0},
        {"linear centre", linear(-k9_3, k9_3), 0.5, 0.0, 0, 0.5},
        {"linear clamps above", linear(-k9_3, k9_3), 2.0, k9_3, 0, 1.0},
        {"linear clamps below", linear(-k9_3, k9_3), -1.0, -k9_3, 0, 0.0},
        {"log beyond its maximum", logarithmic(k0_1, 30, 2), 1.5, k0_1 * std::pow(30.0 / k0_1, 1.5), 1e-9, 1.0},
        {"log at 0", logarithmic(k0_1, 30, 2), 0.0, k0_1, 0, 0.0},
        {"log below 0", logarithmic(k0_1, 30, 2), -1.0, k0_1 * k0_1 / 30.0, 1e-15, 0.0},
        // Extended precision: double arithmetic misses both by an ulp or more.
        {"log [1,1000] at 1 is exact", logarithmic(1, 1000, 1), 1.0, 1000.0, 0, 1.0},
        {"log [1,1000] at 0.5 is sqrt(1000)", logarithmic(1, 1000, 1), 0.5, std::sqrt(1000.0), 0, 0.5},
        {"gain 0 dB", gain(12, 0, 2), zeroDB, 0.0, 1e-12, zeroDB},
        {"gain at 0 is minus infinity", gain(12, 0, 2), 0.0, -kInf, 0, 0.0},
        {"gain at 1 is the maximum", gain(12, 0, 2), 1.0, 12.0, 0, 1.0},
        {"gain above 1 is not clamped", gain(12, 0, 2), 2.0, 12.0 + 40.0 * std::log10(2.0), 1e-12, 1.0},
        {"gain of a negative x with an even shape", gain(6, -6, 2), -0.5, 6.0 - 40.0 * std::log10(2.0), 1e-12, 0.5},
        {"pow", power(0, 10, 0, 2), 0.5, 2.5, 1e-15, 0.5},
        {"pow clamps", power(0, 10, 0, 2), 2.0, 10.0, 0, 1.0},
        {"bool at 0.5", boolean(), 0.5, 1, 0, 1.0},
        {"bool below 0.5", boolean(true), 0.49, 0, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        Owned p(c.make);
        p->setNormalized(c.x);
        const double v = plainValue(p.p);
        // An infinite expectation needs exact equality, because EXPECT_NEAR would subtract
        // infinity from infinity and get NaN.
        if (std::isinf(c.plain))
        {
            EXPECT_EQ(v, c.plain) << c.what;
        }
        else
        {
            EXPECT_NEAR(v, c.plain, c.plainTolerance) << c.what;
        }
        EXPECT_NEAR(p->getNormalized(), c.normalized, 1e-12) << c.what;
        EXPECT_EQ(p->getForHost(), p->getNormalized()) << c.what;
    }
}

// Checks the plain and normalized values straight after construction. An integer default outside
// its range is clamped, but a linear default of 3.0 in [0,1] keeps its plain value while its
// normalized value reads 1.0. Log example: 10 in [1,100] is log10(10) / log10(100) = 0.5.
TEST(Parameter, DefaultsAndTheirNormalisedValues)
{
    struct Case
    {
        const char* what;
        Factory make;
        double plain;
        double normalized;
    };
    const Case cases[] = {
        {"int default above the range", integer(0, 5, 9), 5, 1.0},
        {"int default below the range", integer(0, 5, -3), 0, 0.0},
        {"enum default", enumeration({"Flat", "Loudness", "Sybil"}, 1), 1, 0.5},
        {"linear default is not clamped", linear(0, 1, 3.0), 3.0, 1.0},
        {"log default", logarithmic(1, 100, 10), 10.0, 0.5},
        {"gain default 0 dB", gain(12, 0, 2), 0.0, std::pow(10.0, -0.3)},
        {"gain default minus infinity", gain(12, -kInf, 2), -kInf, 0.0},
        {"bool default", boolean(true), 1, 1.0},
    };
    for (const Case& c : cases)
    {
        Owned p(c.make);
        EXPECT_EQ(plainValue(p.p), c.plain) << c.what;
        EXPECT_NEAR(p->getNormalizedDefault(), c.normalized, 1e-12) << c.what;
        EXPECT_NEAR(p->getNormalized(), c.normalized, 1e-12) << c.what;
    }
}

// Each case formats the same x three ways: from the value without storing it, with toStringN after
// storing it, and with toDisplayN. All three must agree. Example with no decimals: 0.05 of [0,100]
// is 5, printed at width 2 as " 5"; 0.005 gives 0.5, which rounds to the even " 0".
TEST(Parameter, TextsOfEveryKind)
{
    struct Case
    {
        const char* what;
        Factory make;
        double x;
        const char* text;
    };
    const Case cases[] = {
        {"bool yes", boolean(), 1.0, "yes"},
        {"bool at 0.5", boolean(), 0.5, "yes"},
        {"bool no", boolean(), 0.2, "no"},
        {"int", integer(0, 8), 0.5, "4"},
        {"negative int", integer(-5, 5), 0.45, "-1"},
        {"enum name", enumeration({"OFF", "20 dB"}), 0.5, "20 dB"},
        {"enum below half", enumeration({"OFF", "20 dB"}), 0.49, "OFF"},
        {"one decimal", linear(-k9_3, k9_3, 0, 1), 0.5, "0.0"},
        {"one decimal, minimum", linear(-k9_3, k9_3, 0, 1), 0.0, "-9.3"},
        {"no decimals keeps width 2", linear(0, 100, 0, 0), 0.05, " 5"},
        {"no decimals, tie to even", linear(0, 100, 0, 0), 0.005, " 0"},
        {"two decimals by default", linear(0, 1, 0), 0.125, "0.12"},
        {"log", logarithmic(k0_1, 30, 2, 1), 0.5, "1.7"},
        {"log [1,1000] maximum", logarithmic(1, 1000, 1, 0), 1.0, "1000"},
        {"gain minus infinity", gain(12, 0, 2), 0.0, "-inf"},
        {"gain maximum", gain(12, 0, 2), 1.0, "12.0"},
        {"gain -6 dB", gain(6, -6, 2), 0.5011872336272722, "-6.0"},
    };
    for (const Case& c : cases)
    {
        Owned p(c.make);
        // Large enough that no text in these cases is cut short.
        char text[64];
        p->stringFromNormalizedValue(c.x, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.what;
        p->setNormalized(c.x);
        p->toStringN(text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.what << " (stored)";
        p->toDisplayN(text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.what << " (display)";
    }
}

// Checks texts at construction defaults, then texts written into buffers smaller than the text.
// The expected results keep size - 1 characters and a terminator: a size of 3 gives "20" and "-9",
// and a size of 1 gives "". The last call passes no buffer and a size of 0, and only has to return
// without writing.
TEST(Parameter, TextsAtDefaultsAndInSmallBuffers)
{
    Owned output(gain(12, 0, 2));
    Owned dry(gain(12, -kInf, 2));
    char text[16];
    output->toStringN(text, sizeof(text));
    EXPECT_STREQ(text, "0.0");
    dry->toStringN(text, sizeof(text));
    EXPECT_STREQ(text, "-inf");

    Owned clip(enumeration({"OFF", "20 dB"}, 1));
    clip->toStringN(text, 3);
    EXPECT_STREQ(text, "20");
    clip->stringFromNormalizedValue(1.0, text, 1);
    EXPECT_STREQ(text, "");
    Owned g(linear(-k9_3, k9_3, -k9_3, 1));
    g->toStringN(text, 3);
    EXPECT_STREQ(text, "-9");
    Owned i(integer(0, 20000, 12345));
    i->toStringN(text, 4);
    EXPECT_STREQ(text, "123");
    Owned b(boolean(true));
    b->toStringN(text, 2);
    EXPECT_STREQ(text, "y");
    b->toStringN(nullptr, 0); // nothing to write into
}

// Parsing is strict for names and lenient for numbers. Bool and enum texts must match byte for
// byte and in full, while numbers may carry leading spaces and trailing words such as units.
// Numbers out of range clamp, but "nan" and texts of 64 bytes or more are refused; 63 bytes still
// parse. For log [1,100], "-5" has no logarithm and is refused, while "0" maps to 0.
TEST(Parameter, ReadingTypedTexts)
{
    struct Case
    {
        const char* what;
        Factory make;
        std::string text;
        bool ok;
        double normalized;
    };
    const Case cases[] = {
        {"bool no", boolean(), "no", true, 0.0},
        {"bool yes", boolean(), "yes", true, 1.0},
        {"bool case matters", boolean(), "No", false, 0},
        {"bool length matters", boolean(), "yes ", false, 0},
        {"int beyond the range clamps", integer(0, 8), "12", true, 1.0},
        {"int", integer(0, 8), " 4", true, 0.5},
        {"int ignores what follows", integer(0, 8), "2 steps", true, 0.25},
        {"int below the range", integer(0, 8), "-3", true, 0.0},
        {"int no number", integer(0, 8), "four", false, 0},
        {"int empty", integer(0, 8), "", false, 0},
        {"int of 63 bytes", integer(0, 8), std::string(62, ' ') + "4", true, 0.5},
        {"int of 64 bytes", integer(0, 8), std::string(63, ' ') + "4", false, 0},
        {"enum name", enumeration({"OFF", "20 dB"}), "20 dB", true, 1.0},
        {"enum first name", enumeration({"OFF", "20 dB"}), "OFF", true, 0.0},
        {"enum byte for byte", enumeration({"OFF", "20 dB"}), "20 db", false, 0},
        {"enum no partial match", enumeration({"OFF", "20 dB"}), "20", false, 0},
        {"real", linear(-k9_3, k9_3), "0", true, 0.5},
        {"real with unit", linear(0, 100), "25 %", true, 0.25},
        {"real clamps", linear(0, 100), "1e9", true, 1.0},
        {"real infinity clamps", linear(0, 100), "-inf", true, 0.0},
        {"real NaN refused", linear(0, 100), "nan", false, 0},
        {"real no number", linear(0, 100), "loud", false, 0},
        {"real of 64 bytes", linear(0, 100), std::string(60, ' ') + "25.0", false, 0},
        {"log", logarithmic(1, 100, 1), "10", true, 0.5},
        {"log below zero has no answer", logarithmic(1, 100, 1), "-5", false, 0},
        {"log at zero", logarithmic(1, 100, 1), "0", true, 0.0},
        {"gain minus infinity reads back", gain(12, 0, 2), "-inf", true, 0.0},
        {"gain 0 dB", gain(12, 0, 2), "0.0", true, std::pow(10.0, -0.3)},
    };
    for (const Case& c : cases)
    {
        Owned p(c.make);
        // A sentinel that shows the call wrote n: on success it must hold the normalized value,
        // and on refusal it must be NaN.
        double n = 123.0;
        EXPECT_EQ(p->normalizedValueFromString(c.text.c_str(), n), c.ok) << c.what;
        if (c.ok)
        {
            // The loose tolerance allows for values that go through float precision on the way.
            EXPECT_NEAR(n, c.normalized, 1e-7) << c.what;
        }
        else
        {
            EXPECT_TRUE(std::isnan(n)) << c.what;
        }
    }
}

// The text format is "%2.Nf", and setTextDecimals replaces only the digit N. Asking for 12
// decimals gives 9, a single digit. A GainParameter starts at one decimal with the label "dB" and
// a minimum of minus infinity.
TEST(Parameter, TextDecimalsReplaceThePrecisionDigit)
{
    LinearFloatParameter p(0, "p", "", 0, 1, 0);
    EXPECT_STREQ(p.textFormat(), "%2.2f");
    p.setTextDecimals(3);
    EXPECT_STREQ(p.textFormat(), "%2.3f");
    p.setTextDecimals(12);
    EXPECT_STREQ(p.textFormat(), "%2.9f");
    GainParameter g(0, "g", 12, 0, 2);
    EXPECT_STREQ(g.textFormat(), "%2.1f");
    EXPECT_TRUE(g.label().equals("dB"));
    EXPECT_TRUE(std::isinf(g.minValue()) && g.minValue() < 0);
    EXPECT_TRUE(g.name().equals("g"));
}

// For every kind, NaN and both infinities passed to setFromHost or setNormalized must leave the
// normalized value exactly as it was.
TEST(Parameter, ValuesThatAreNotFiniteNeverReachAParameter)
{
    const Factory kinds[] = {boolean(true),      integer(0, 8, 3),  enumeration({"a", "b", "c"}, 1), linear(0, 1, 0.25),
                             logarithmic(1, 100, 10), gain(12, 0, 2), power(0, 10, 2.5, 2)};
    for (const Factory& make : kinds)
    {
        Owned p(make);
        const double before = p->getNormalized();
        for (double bad : {kNaN, kInf, -kInf})
        {
            p->setFromHost(bad);
            p->setNormalized(bad);
            EXPECT_EQ(p->getNormalized(), before) << p->name().ptr << " " << bad;
        }
    }
    // A mapping without an answer is refused too: a negative x under a fractional shape.
    Owned g(gain(12, 0, 1.5));
    // (-0.5)^1.5 has no real value, so the plain value must stay at the 0 dB default.
    g->setFromHost(-0.5);
    EXPECT_EQ(dynamic_cast<FloatParameter*>(g.p)->getValue(), 0.0);
}

// Runs edits through a client whose host commands and listeners both write to one log. For every
// editor step the host is told first and the listeners second. log.automated records the
// normalized values sent to the host: 25 on [0,10] clamps to 1.0, and an integer at 0.6 of [0,4]
// becomes 2.4, then 2, which is sent as 0.5.
TEST(Parameter, EditorEditsTellTheHostBeforeTheListeners)
{
    nemra_test::EventLog log;
    nemra_test::TestClient::Config c;
    c.parameters = [] {
        return std::vector<Parameter*>{mallocNew<LinearFloatParameter>(0, "a", "", 0.0, 10.0, 0.0),
                                       mallocNew<IntegerParameter>(1, "b", "", 0, 4, 0),
                                       mallocNew<BoolParameter>(2, "c", false)};
    };
    nemra_test::ClientHolder client(c);
    client->setHostCommands(&log);
    for (int i = 0; i < 3; ++i)
        client->param(i)->addListener(&log);

    auto* a = dynamic_cast<LinearFloatParameter*>(client->param(0));
    a->beginParamEdit();
    a->setFromGUINormalized(0.3);
    a->setFromGUI(25.0); // clamped to the maximum
    a->endParamEdit();
    EXPECT_EQ(log.events, (std::vector<std::string>{"host begin 0", "begin 0", "host automate 0", "changed 0",
                                                    "host automate 0", "changed 0", "host end 0", "end 0"}));
    EXPECT_EQ(log.automated, (std::vector<float>{0.3f, 1.0f}));
    EXPECT_EQ(a->getValue(), 10.0);

    log.events.clear();
    log.automated.clear();
    auto* b = dynamic_cast<IntegerParameter*>(client->param(1));
    b->setFromGUINormalized(0.6); // 2.4 rounds to 2
    b->setFromGUI(-9);            // clamped to 0
    auto* flag = dynamic_cast<BoolParameter*>(client->param(2));
    flag->setFromGUI(true);
    EXPECT_EQ(log.events, (std::vector<std::string>{"host automate 1", "changed 1", "host automate 1", "changed 1",
                                                    "host automate 2", "changed 2"}));
    EXPECT_EQ(log.automated, (std::vector<float>{0.5f, 0.0f, 1.0f}));

    // Values that are not finite from the editor change nothing and tell nobody.
    log.events.clear();
    log.automated.clear();
    a->setFromGUINormalized(kNaN);
    a->setFromGUI(kNaN);
    b->setFromGUINormalized(kInf);
    EXPECT_TRUE(log.events.empty());

    // Host-side changes notify the listeners only.
    client->setParameterFromHost(0, 0.5f);
    client->param(1)->setFromHost(1.0);
    client->bank()->addNewDefaultPresetFromHost("new");
    Buffer<uint8_t> chunk = client->bank()->getStateChunkFromCurrentState();
    client->bank()->loadStateChunk(chunk.ptr, chunk.length);
    // The chunk buffer is freed with the C allocator.
    std::free(chunk.ptr);
    for (const std::string& e : log.events)
        EXPECT_EQ(e.rfind("changed", 0), 0u) << e;
    EXPECT_EQ(log.events.size(), 2u + 3u + 3u);
    EXPECT_TRUE(log.automated.empty());

    // The listeners are removed before the log, which lives on the stack, goes away.
    for (int i = 0; i < 3; ++i)
        client->param(i)->removeListener(&log);
}

// With no client there is no host to tell, so an edit reaches only the listeners, in begin,
// changed, end order.
TEST(Parameter, EditsWithoutAClientOrHostTellOnlyTheListeners)
{
    nemra_test::EventLog log;
    LinearFloatParameter p(4, "p", "", 0, 1, 0);
    p.addListener(&log);
    p.beginParamEdit();
    p.setFromGUINormalized(0.5);
    p.endParamEdit();
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin 4", "changed 4", "end 4"}));
    p.removeListener(&log);
}

namespace {

// Counts change notifications atomically, because the race test calls it from the audio thread
// while the main thread reads the count.
class Counter : public IParameterListener
{
public:
    void onParameterChanged(Parameter*) noexcept override { changes.fetch_add(1, std::memory_order_relaxed); }
    void onBeginParameterEdit(Parameter*) noexcept override {}
    void onEndParameterEdit(Parameter*) noexcept override {}
    std::atomic<int> changes{0};
};

} // namespace

// Removing a listener moves the last one into its slot: removing a from [a, b, c] gives [c, b].
// listenerAt past the end gives nullptr, and removing a listener that was never added does
// nothing. Adding the same listener twice is allowed and it is notified twice; removal takes its
// first entry. Notifying an empty list must be harmless.
TEST(Parameter, ListenerListOrder)
{
    LinearFloatParameter p(0, "p", "", 0, 1, 0);
    Counter a, b, c, absent;
    p.addListener(&a);
    p.addListener(&b);
    p.addListener(&c);
    p.removeListener(&absent);
    EXPECT_EQ(p.listenerCount(), 3u);
    p.removeListener(&a); // the last one takes the removed one's place
    ASSERT_EQ(p.listenerCount(), 2u);
    EXPECT_EQ(p.listenerAt(0), &c);
    EXPECT_EQ(p.listenerAt(1), &b);
    EXPECT_EQ(p.listenerAt(2), nullptr);

    p.addListener(&b); // no duplicate check: b hears twice
    p.notifyListeners();
    EXPECT_EQ(b.changes.load(), 2);
    EXPECT_EQ(c.changes.load(), 1);
    EXPECT_EQ(a.changes.load(), 0);
    p.removeListener(&b); // the first b goes
    EXPECT_EQ(p.listenerAt(0), &c);
    EXPECT_EQ(p.listenerAt(1), &b);
    p.removeListener(&b);
    p.removeListener(&c);
    EXPECT_EQ(p.listenerCount(), 0u);
    p.notifyListeners();
}

// The audio thread notifies while the editor adds listeners and removes and ends them: no
// notification may reach a listener that has been removed (the sanitizers watch the memory).
TEST(Parameter, NotificationsRaceListenerChangesSafely)
{
    // The audio thread calls setFromHost in a loop, and each call should notify once. The main
    // thread meanwhile adds eight counters, removes them and destroys them, three hundred times.
    LinearFloatParameter p(0, "p", "", 0, 1, 0);
    Counter resident;
    p.addListener(&resident);
    std::atomic<bool> stop{false};
    std::atomic<int> notifications{0};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load(std::memory_order_relaxed))
        {
            p.setFromHost((i++ % 100) / 100.0);
            notifications.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Waits until notifications are flowing, so the changes to the listener list overlap them.
    while (notifications.load() == 0)
        std::this_thread::yield();
    for (int round = 0; round < 300; ++round)
    {
        std::vector<std::unique_ptr<Counter>> widgets;
        for (int w = 0; w < 8; ++w)
        {
            widgets.push_back(std::make_unique<Counter>());
            p.addListener(widgets.back().get());
        }
        for (auto& w : widgets)
            p.removeListener(w.get());
        widgets.clear(); // ended right after removal
    }
    // After join every notification has finished, so the counts are final. The resident listener
    // must have heard every call, and only it must remain.
    stop.store(true);
    audio.join();
    EXPECT_EQ(p.listenerCount(), 1u);
    EXPECT_EQ(resident.changes.load(), notifications.load());
}
