// Declaring Objective-C classes at run time and sending them messages through the stand-in
// runtime's trampolines: every argument register and records on the stack arrive intact, records
// come back in registers or in memory as the ABI says, and super sends reach the superclass.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dynbind/cocoa/cocoa.h"
#include "dynbind/cocoa/foundation.h"
#include "nemra/core/random.h"
#include "objc/objcstandin.h"

namespace dynbind {
namespace {

struct Owner
{
    int calls = 0;
    double sum = 0;
    NSRect lastRect{};
};

Owner* ownerOf(id self) { return static_cast<Owner*>(getThis(self)); }

// Six integer registers taken by self, _cmd and four more, eight doubles, then a record and an
// integer on the stack.
double manyArguments(id self, SEL, long a, long b, long c, long d, double x0, double x1, double x2, double x3, double x4, double x5,
                     double x6, double x7, NSRect r, long onStack)
{
    Owner* o = ownerOf(self);
    ++o->calls;
    o->lastRect = r;
    o->sum = double(a + 2 * b + 3 * c + 4 * d) + x0 + 2 * x1 + 3 * x2 + 4 * x3 + 5 * x4 + 6 * x5 + 7 * x6 + 8 * x7 +
             r.origin.x + r.origin.y + r.size.width + r.size.height + double(onStack);
    return o->sum;
}

NSRect rectImp(id self, SEL, double scale)
{
    NSRect r = ownerOf(self)->lastRect;
    return {{r.origin.x * scale, r.origin.y * scale}, {r.size.width * scale, r.size.height * scale}};
}

NSPoint pointImp(id, SEL, NSPoint p, long k) { return {p.x + double(k), p.y - double(k)}; }

// Sends the same message to the superclass (NSObject's retainCount) through objc_msgSendSuper.
unsigned long retainCountImp(id self, SEL) { return 1000 + sendMessageSuper<unsigned long>(self, objc_getClass("NSObject"), "retainCount"); }

const MethodEntry kMethods[] = {
    {"many:b:c:d:x0:x1:x2:x3:x4:x5:x6:x7:rect:last:", reinterpret_cast<IMP>(&manyArguments),
     "d@:qqqqdddddddd{CGRect={CGPoint=dd}{CGSize=dd}}q"},
    {"scaledRect:", reinterpret_cast<IMP>(&rectImp), "{CGRect={CGPoint=dd}{CGSize=dd}}@:d"},
    {"shift:by:", reinterpret_cast<IMP>(&pointImp), "{CGPoint=dd}@:{CGPoint=dd}q"},
    {"retainCount", reinterpret_cast<IMP>(&retainCountImp), "Q@:"},
};
const ProtocolMethodEntry kProtocolMethods[] = {{"scaledRect:", "{CGRect={CGPoint=dd}{CGSize=dd}}@:d"}};

std::string uniqueName()
{
    char name[6 + 37];
    nemra::generateNullTerminatedRandomUUID(name, "Probe_");
    return name;
}

class RuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { acquireCocoaFunctions(); }
};

TEST_F(RuntimeTest, DeclaredClassForwardsEveryArgumentAndRecord)
{
    const ProtocolEntry protocol{"NemraProbeProtocol", kProtocolMethods, 1};
    const std::string name = uniqueName();
    Class cls = registerSubclass(name.c_str(), "NSObject", kMethods, 4, &protocol);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(objc_getClass(name.c_str()), cls);
    // The name is taken now.
    EXPECT_EQ(registerSubclass(name.c_str(), "NSObject", kMethods, 4, nullptr), nullptr);
    EXPECT_EQ(registerSubclass(uniqueName().c_str(), "NoSuchClass", kMethods, 4, nullptr), nullptr);

    Owner owner;
    id obj = sendMessage<id>(cls, "alloc");
    obj = sendMessage<id>(obj, "init");
    setThis(obj, &owner);
    EXPECT_EQ(getThis(obj), &owner);
    EXPECT_STREQ(object_getClassName(obj), name.c_str());

    const NSRect r{{1.5, 2.5}, {300, 200}};
    using F = double (*)(id, SEL, long, long, long, long, double, double, double, double, double, double, double, double, NSRect, long);
    const double got = reinterpret_cast<F>(objc_msgSend)(obj, sel_registerName("many:b:c:d:x0:x1:x2:x3:x4:x5:x6:x7:rect:last:"), 1, 2, 3, 4,
                                                         0.5, 0.25, 0.125, 1, 2, 3, 4, 5, r, 1000000);
    const double expected = (1 + 4 + 9 + 16) + 0.5 + 0.5 + 0.375 + 4 + 10 + 18 + 28 + 40 + 1.5 + 2.5 + 300 + 200 + 1000000;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.lastRect.size.width, 300);

    // A 32-byte record comes back in memory, a 16-byte one of doubles in registers.
    const NSRect scaled = sendMessageStret<NSRect>(obj, "scaledRect:", 2.0);
    EXPECT_EQ(scaled.origin.x, 3.0);
    EXPECT_EQ(scaled.origin.y, 5.0);
    EXPECT_EQ(scaled.size.width, 600.0);
    EXPECT_EQ(scaled.size.height, 400.0);
    const NSPoint p = sendMessage<NSPoint>(obj, "shift:by:", NSPoint{10, 20}, 3L);
    EXPECT_EQ(p.x, 13.0);
    EXPECT_EQ(p.y, 17.0);

    // The override reaches NSObject's implementation through objc_msgSendSuper.
    EXPECT_EQ(sendMessage<unsigned long>(obj, "retainCount"), 1001u);

    // The one instance variable "this", pointer-sized and aligned.
    Ivar ivar = object_setInstanceVariable(obj, "this", &owner);
    EXPECT_NE(ivar, nullptr);
    EXPECT_EQ(object_getInstanceVariable(obj, "missing", nullptr), nullptr);

    // The protocol was declared because the runtime did not know it, and is adopted.
    Protocol* proto = objc_getProtocol("NemraProbeProtocol");
    ASSERT_NE(proto, nullptr);
    EXPECT_TRUE(class_conformsToProtocol(cls, proto));
    // A second class reuses the registered protocol.
    Class second = registerSubclass(uniqueName().c_str(), "NSObject", kMethods, 1, &protocol);
    EXPECT_EQ(objc_getProtocol("NemraProbeProtocol"), proto);
    EXPECT_TRUE(class_conformsToProtocol(second, proto));

    sendMessage(obj, "release");
}

TEST_F(RuntimeTest, NilReceiverAnswersZero)
{
    EXPECT_EQ(sendMessage<id>(static_cast<id>(nullptr), "anything"), nullptr);
    EXPECT_EQ(sendMessage<double>(static_cast<id>(nullptr), "anything"), 0.0);
    const NSPoint p = sendMessage<NSPoint>(static_cast<id>(nullptr), "anything");
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
}

TEST_F(RuntimeTest, ReplacedImplementationIsCalled)
{
    const std::string name = uniqueName();
    Class cls = registerSubclass(name.c_str(), "NSObject", kMethods + 2, 1, nullptr);
    Method m = class_getInstanceMethod(cls, sel_registerName("shift:by:"));
    ASSERT_NE(m, nullptr);
    auto other = +[](id, SEL, NSPoint p, long) -> NSPoint { return {-p.x, -p.y}; };
    EXPECT_EQ(method_setImplementation(m, reinterpret_cast<IMP>(other)), reinterpret_cast<IMP>(&pointImp));
    id obj = sendMessage<id>(cls, "new");
    const NSPoint p = sendMessage<NSPoint>(obj, "shift:by:", NSPoint{1, 2}, 0L);
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -2.0);
    sendMessage(obj, "release");
    EXPECT_EQ(objc_lookUpClass(name.c_str()), cls);
    objc_disposeClassPair(cls);
    EXPECT_EQ(objc_lookUpClass(name.c_str()), nullptr);
}

} // namespace
} // namespace dynbind
