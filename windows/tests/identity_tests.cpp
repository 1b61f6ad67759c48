// What a Windows host reads from the module before it makes an instance:
// the entry points, the factory and its two classes with their class IDs in
// the COM layout of the Windows SDK.

#include "test_module.h"

#include <gtest/gtest.h>

using namespace nimbrel_host;

namespace
{

using Bytes = std::array<unsigned char, 16>;

// A TUID parameter decays to a pointer, so the length comes from the 16-byte array. Returning an
// array lets whole IDs be compared by value.
Bytes classIdBytes (const TUID id)
{
    Bytes bytes {};
    std::memcpy (bytes.data(), id, bytes.size());
    return bytes;
}

// The head fills bytes 0 to 7, the fixed text bytes 8 to 15. A shorter head leaves zeros between
// them; more than 8 bytes would be overwritten by the text, and more than 16 would run past the
// array.
Bytes expectedId (std::initializer_list<unsigned char> head)
{
    Bytes bytes {};
    std::copy (head.begin(), head.end(), bytes.begin());
    std::memcpy (bytes.data() + 8, "TovuNmbr", 8);
    return bytes;
}

struct ExpectedClass
{
    Bytes id;
    const char* category;
};

// Indexed by the factory's class index, so the order counts: Instance creates its component from
// class 0.
const ExpectedClass expectedClasses[] {
    { expectedId ({ 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA }), "Audio Module Class" },
    { expectedId ({ 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB }), "Component Controller Class" },
};

} // namespace

TEST (Identity, FactoryInformation)
{
    auto factory = testFactory();
    ASSERT_TRUE (factory);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "TOVU");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Compared as a whole, not masked, so an additional flag fails too.
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ (factory->countClasses(), 2);
}

TEST (Identity, ClassesWithComLayoutIds)
{
    auto factory = testFactory();
    auto factory2 = queryRef<IPluginFactory2> (factory.get(), IPluginFactory2_iid);
    auto factory3 = queryRef<IPluginFactory3> (factory.get(), IPluginFactory3_iid);
    ASSERT_TRUE (factory2);
    ASSERT_TRUE (factory3);

    // The three generations of class info must agree on the ID of each class, since a host may
    // read whichever it knows.
    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        const auto& expected = expectedClasses[index];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (classIdBytes (info.cid), expected.id);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Nimbrel");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);

        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (classIdBytes (info2.cid), expected.id);
        EXPECT_STREQ (info2.subCategories, "Fx|Modulation");
        EXPECT_STREQ (info2.vendor, "TOVU");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_EQ (info2.classFlags, 0u);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (classIdBytes (infoW.cid), expected.id);
        EXPECT_EQ (toAscii (infoW.name), "Nimbrel");
        EXPECT_EQ (toAscii (infoW.vendor), "TOVU");
        EXPECT_EQ (toAscii (infoW.version), "1.0.0");
        EXPECT_STREQ (infoW.subCategories, "Fx|Modulation");
    }
}

TEST (Identity, CreatesOnlyItsOwnClasses)
{
    auto factory = testFactory();

    // In the COM layout this begins 01 EF CD AB 82 91 EB FA, like the audio class, and differs
    // from it only in the last byte: 0x73 against 'r', 0x72. A factory that compares less than the
    // full 16 bytes fails here.
    const TUID unknownId = INLINE_UID (0xABCDEF01, 0x9182FAEB, 0x546F7675, 0x4E6D6273);
    void* object = nullptr;
    EXPECT_NE (factory->createInstance (unknownId, Vst::IComponent_iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);

    PClassInfo info {};
    factory->getClassInfo (0, &info);
    ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent_iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);
    // createInstance handed this reference to the test. initialize was not called, so release
    // needs no terminate before it.
    static_cast<FUnknown*> (object)->release();
}

// Hosts differ in how often they call these and in which order; every call
// must answer true and leave the module usable.
TEST (Identity, InitAndExitAnswerTrueInAnyOrder)
{
    auto initDll = reinterpret_cast<BoolFunction> (testModule().symbol ("InitDll"));
    auto exitDll = reinterpret_cast<BoolFunction> (testModule().symbol ("ExitDll"));
    ASSERT_NE (initDll, nullptr);
    ASSERT_NE (exitDll, nullptr);

    const std::vector<std::string> sequences { "IE", "IIEE", "EI", "EEII", "IEIEEI", "IIIEEE" };

    for (const auto& sequence : sequences)
    {
        SCOPED_TRACE (sequence);

        for (const char call : sequence)
            EXPECT_TRUE (call == 'I' ? initDll() : exitDll()) << call;

        // The reference is released at the end of each pass, before the next sequence calls the
        // entry points again.
        auto factory = testFactory();
        ASSERT_TRUE (factory);
        EXPECT_EQ (factory->countClasses(), 2);
    }
}
