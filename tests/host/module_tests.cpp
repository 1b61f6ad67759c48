// What a host learns from the module before it creates an instance: entry
// points, factory information, the two classes and their class IDs.

#include "host_fixture.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <array>
#include <cstring>

namespace hosttest
{
namespace
{

// The SDK version in both class descriptions is that of the VST3 SDK inside
// the JUCE used for the build.
#if NIMBREL_JUCE_MAJOR_VERSION >= 8
constexpr const char* expectedSdkVersion = "VST 3.7.12";   // JUCE 8.0.10 carries VST3 SDK 3.7.12
#else
constexpr const char* expectedSdkVersion = "VST 3.7.2";    // the SDK copy in JUCE 7.0.5 names itself 3.7.2
#endif

// The array of five takes four characters and the terminator, so a literal of another length does
// not compile. The first character ends up in the top byte, "Tovu" becoming 0x546F7675, and the
// uint8 casts keep a negative char from spreading its sign bits over the others.
constexpr uint32 fourCharCode (const char (&code)[5])
{
    return (uint32 (uint8 (code[0])) << 24) | (uint32 (uint8 (code[1])) << 16)
         | (uint32 (uint8 (code[2])) << 8) | uint32 (uint8 (code[3]));
}

using ClassIdWords = std::array<uint32, 4>;
using ClassIdBytes = std::array<uint8, 16>;

// The three IDs share their last two words. Component and controller share the first word as well,
// so the second alone tells them apart.
constexpr ClassIdWords componentClassWords { 0xABCDEF01, 0x9182FAEB, fourCharCode ("Tovu"), fourCharCode ("Nmbr") };
constexpr ClassIdWords controllerClassWords { 0xABCDEF01, 0x1234ABCD, fourCharCode ("Tovu"), fourCharCode ("Nmbr") };
constexpr ClassIdWords processorInterfaceWords { 0x0101ABAB, 0xABCDEF01, fourCharCode ("Tovu"), fourCharCode ("Nmbr") };

// Writes the low numBytes bytes of the word, highest first: 0x1234 with two bytes gives 0x12,
// 0x34.
void putBigEndian (uint8* bytes, uint32 word, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[i] = uint8 (word >> (8 * (numBytes - 1 - i)));
}

// The reverse order: 0x1234 with two bytes gives 0x34, 0x12. The cast to uint8 drops the higher
// bits at each step.
void putLittleEndian (uint8* bytes, uint32 word, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes[i] = uint8 (word >> (8 * i));
}

// Windows (COM) order: word 1 and the two halves of word 2 least significant byte first.
ClassIdBytes comLayout (const ClassIdWords& w)
{
    ClassIdBytes bytes {};
    putLittleEndian (&bytes[0], w[0], 4);
    // The halves are swapped separately and keep their places: 0x9182FAEB becomes 82 91 EB FA, not
    // EB FA 82 91 as it would if the word were written whole.
    putLittleEndian (&bytes[4], w[1] >> 16, 2);
    putLittleEndian (&bytes[6], w[1] & 0xFFFF, 2);
    // The last two words are not swapped, so the character codes read the same in both layouts and
    // only the first eight bytes differ.
    putBigEndian (&bytes[8], w[2], 4);
    putBigEndian (&bytes[12], w[3], 4);
    return bytes;
}

// Everywhere else the SDK writes all four words most significant byte first.
ClassIdBytes wordOrderLayout (const ClassIdWords& w)
{
    ClassIdBytes bytes {};

    for (size_t i = 0; i < 4; ++i)
        putBigEndian (&bytes[4 * i], w[i], 4);

    return bytes;
}

// COM_COMPATIBLE is the SDK's own switch for the byte order of its IDs, so the expectation follows
// the same setting as the headers the test is built with.
ClassIdBytes platformLayout (const ClassIdWords& w)
{
   #if COM_COMPATIBLE
    return comLayout (w);
   #else
    return wordOrderLayout (w);
   #endif
}

ClassIdBytes bytesOf (const TUID id)
{
    ClassIdBytes bytes {};
    // The TUID parameter is really a pointer, so the length has to come from the array and not
    // from sizeof id. The array can then be compared with ==, which a TUID cannot.
    std::memcpy (bytes.data(), id, bytes.size());
    return bytes;
}

uint32 referenceCount (FUnknown* object)
{
    // release returns the count that is left, so after one addRef it gives the count from before
    // the call. Adding first keeps the object alive; the other way round, a single reference would
    // destroy it.
    object->addRef();
    return object->release();
}

std::string utf8 (const char16* text) { return vst3host::toUtf8 (text); }

struct ExpectedClass
{
    ClassIdWords id;
    const char* category;
};

// The order counts: the entry at an index is compared with the factory's class at that index, so
// the component comes first.
const ExpectedClass expectedClasses[] {
    { componentClassWords,  kVstAudioEffectClass },          // "Audio Module Class"
    { controllerClassWords, kVstComponentControllerClass },  // "Component Controller Class"
};

TEST (HostFactory, InformationNamesTheCompanyAndNothingElse)
{
    auto factory = moduleUnderTest().createFactory();
    PFactoryInfo info {};

    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "TOVU");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Checked as a number and by name: the number fixes what a host reads, and the name shows that
    // kUnicode is the one flag set.
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST (HostFactory, DescribesTheComponentAndTheControllerClass)
{
    auto factory = moduleUnderTest().createFactory();
    FUnknownPtr<IPluginFactory2> factory2 (factory);
    FUnknownPtr<IPluginFactory3> factory3 (factory);
    // Both pointers are null if the factory lacks the interface, and they are used without another
    // check below.
    ASSERT_TRUE (factory2 && factory3);

    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    EXPECT_EQ (factory3->setHostContext (host), kResultTrue);

    ASSERT_EQ (factory->countClasses(), 2);
    // The expected categories are these SDK constants, so their text is pinned down here;
    // otherwise a change in the headers would move the expectation along with it.
    EXPECT_STREQ (kVstAudioEffectClass, "Audio Module Class");
    EXPECT_STREQ (kVstComponentControllerClass, "Component Controller Class");
    // Compares the test's own headers first, so that a wrong SDK in the test build is told apart
    // from a wrong version in the module, which is compared in the loop.
    EXPECT_STREQ (kVstVersionString, expectedSdkVersion) << "the test is built against another SDK than it expects";

    for (int32 index = 0; index < 2; ++index)
    {
        SCOPED_TRACE ("class index " + std::to_string (index));
        const auto& expected = expectedClasses[index];

        PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (index, &info), kResultOk);
        EXPECT_EQ (bytesOf (info.cid), platformLayout (expected.id));
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_STREQ (info.category, expected.category);
        EXPECT_STREQ (info.name, "Nimbrel");

        // The same class is described through three structures, and a host may read whichever it
        // knows, so the shared fields must agree.
        PClassInfo2 info2 {};
        ASSERT_EQ (factory2->getClassInfo2 (index, &info2), kResultOk);
        EXPECT_EQ (bytesOf (info2.cid), platformLayout (expected.id));
        EXPECT_EQ (info2.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info2.category, expected.category);
        EXPECT_STREQ (info2.name, "Nimbrel");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_STREQ (info2.subCategories, "Fx|Modulation");
        EXPECT_STREQ (info2.vendor, "TOVU");
        EXPECT_STREQ (info2.version, "1.0.0");
        EXPECT_STREQ (info2.sdkVersion, expectedSdkVersion);

        PClassInfoW infoW {};
        ASSERT_EQ (factory3->getClassInfoUnicode (index, &infoW), kResultOk);
        EXPECT_EQ (bytesOf (infoW.cid), platformLayout (expected.id));
        EXPECT_EQ (infoW.cardinality, PClassInfo::kManyInstances);
        // Category and subcategories stay 8-bit strings even in the Unicode structure, hence the
        // plain string comparison; name, vendor and versions are UTF-16 and are converted first.
        EXPECT_STREQ (infoW.category, expected.category);
        EXPECT_EQ (utf8 (infoW.name), "Nimbrel");
        EXPECT_EQ (infoW.classFlags, 0u);
        EXPECT_STREQ (infoW.subCategories, "Fx|Modulation");
        EXPECT_EQ (utf8 (infoW.vendor), "TOVU");
        EXPECT_EQ (utf8 (infoW.version), "1.0.0");
        EXPECT_EQ (utf8 (infoW.sdkVersion), expectedSdkVersion);
    }
}

TEST (HostFactory, ClassIdsHaveThePlatformsByteLayout)
{
    // Written out once by hand, so that a slip in the layout helpers shows.
   #if COM_COMPATIBLE
    const ClassIdBytes component { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'T', 'o', 'v', 'u', 'N', 'm', 'b', 'r' };
    const ClassIdBytes controller { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'T', 'o', 'v', 'u', 'N', 'm', 'b', 'r' };
   #else
    const ClassIdBytes component { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'T', 'o', 'v', 'u', 'N', 'm', 'b', 'r' };
    const ClassIdBytes controller { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'T', 'o', 'v', 'u', 'N', 'm', 'b', 'r' };
   #endif
    // Compares the helpers with the bytes above. For the component, word 2 is 0x9182FAEB: 82 91 EB
    // FA in the COM layout, 91 82 FA EB in the other.
    EXPECT_EQ (platformLayout (componentClassWords), component);
    EXPECT_EQ (platformLayout (controllerClassWords), controller);

    // The component names its controller by the same ID the factory lists.
    auto factory = moduleUnderTest().createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    vst3host::PluginInstance plugin (*factory, *host);

    TUID controllerId {};
    ASSERT_EQ (plugin.component->getControllerClassId (controllerId), kResultTrue);
    // Uses the hand-written bytes, so this check does not rest on the layout helpers. With a
    // different ID here, a host would ask the factory for a controller it does not have.
    EXPECT_EQ (bytesOf (controllerId), controller);
}

TEST (HostFactory, CreatesNothingForAnyOtherClassId)
{
    auto factory = moduleUnderTest().createFactory();

    auto flipped = platformLayout (componentClassWords);
    // Changes the last byte from 'r' to 's', so a lookup that compares just the first fifteen
    // bytes is caught.
    flipped[15] ^= 0x01;

    // The swapped IDs hold the right words in the wrong order; accepting one would mean that the
    // module matches an ID the factory does not list.
    const std::pair<const char*, ClassIdBytes> otherIds[] {
        { "all zero", {} },
        { "component ID with one bit changed", flipped },
        { "JUCE's processor interface ID", platformLayout (processorInterfaceWords) },
        { "component ID in the other platform's byte order", COM_COMPATIBLE ? wordOrderLayout (componentClassWords)
                                                                            : comLayout (componentClassWords) },
        { "controller ID in the other platform's byte order", COM_COMPATIBLE ? wordOrderLayout (controllerClassWords)
                                                                             : comLayout (controllerClassWords) },
    };

    for (const auto& [what, bytes] : otherIds)
    {
        SCOPED_TRACE (what);
        TUID cid {};
        std::memcpy (cid, bytes.data(), sizeof cid);

        // The refusal has to come from the class ID, whichever interface is asked for.
        for (const auto* iid : { &FUnknown::iid, &Vst::IComponent::iid, &Vst::IEditController::iid })
        {
            // A non-null marker that is never dereferenced: it shows that the factory itself sets
            // the pointer to null on failure, so that a host is not left with a stale one.
            void* obj = reinterpret_cast<void*> (1);
            TUID iidBytes {};
            iid->toTUID (iidBytes);
            EXPECT_NE (factory->createInstance (cid, iidBytes, &obj), kResultOk);
            EXPECT_EQ (obj, nullptr);
        }
    }

    // The two listed IDs do create their classes.
    for (const auto& expected : expectedClasses)
    {
        // The counterpart to the loop above, which a factory that refuses everything would also
        // pass.
        const auto bytes = platformLayout (expected.id);
        TUID cid {};
        std::memcpy (cid, bytes.data(), sizeof cid);
        EXPECT_NE (vst3host::createInstance<FUnknown> (*factory, cid), nullptr) << expected.category;
    }
}

TEST (HostModule, GetPluginFactoryHandsTheCallerOneReference)
{
    auto& module = moduleUnderTest();

    // A raw pointer, so each reference taken in this test is given back by hand, and the counts
    // returned by release are part of what is checked.
    auto* first = module.getPluginFactory();
    ASSERT_NE (first, nullptr);
    // A count of 1 also requires that no factory from an earlier test is still held where the
    // module shares one object between calls.
    EXPECT_EQ (referenceCount (first), 1u);

    auto* second = module.getPluginFactory();
    ASSERT_NE (second, nullptr);

   #if NIMBREL_JUCE_MAJOR_VERSION >= 8
    EXPECT_NE (first, second);
    // Two separate objects: the second call leaves the first count at 1, and releasing the second
    // destroys that object alone.
    EXPECT_EQ (referenceCount (first), 1u);
    EXPECT_EQ (referenceCount (second), 1u);
    EXPECT_EQ (second->release(), 0u);
   #else
    // JUCE 7.0.5's client keeps one factory per module and adds a reference
    // for every further call, instead of making a new factory each time.
    EXPECT_EQ (first, second);
    // Both pointers name one object with two references, so the release through second leaves the
    // one that first still stands for.
    EXPECT_EQ (referenceCount (first), 2u);
    EXPECT_EQ (second->release(), 1u);
   #endif

    EXPECT_EQ (first->release(), 0u);

    // With every reference given back, the next call starts afresh.
    auto* again = module.getPluginFactory();
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (referenceCount (again), 1u);
    PFactoryInfo info {};
    // A count of 1 alone would not show that the new factory works after the old one was
    // destroyed, so it is also asked for its information.
    EXPECT_EQ (again->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "TOVU");
    EXPECT_EQ (again->release(), 0u);
}

// ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows.
TEST (HostModule, EntryAndExitMayBeCalledRepeatedlyInAnyOrder)
{
    auto& module = moduleUnderTest();   // already entered once by loading

    // I for the entry call, E for the exit call; each sequence is balanced,
    // and after each one the factory must still answer.
    const char* const sequences[] { "IE", "IIEE", "EI", "EEII", "IEIEEI", "IIIEEE", "EIIEEIIIEE" };

    // Loading counts as one entry, so "EI" takes the balance from 1 to 0 and back, and "EEII" goes
    // on to -1 before it returns to 1. Each single call must still report success.
    for (const auto* sequence : sequences)
    {
        SCOPED_TRACE (sequence);

        for (const auto* call = sequence; *call != '\0'; ++call)
            EXPECT_TRUE (*call == 'I' ? module.enter() : module.exit()) << *call;

        // The balance is back at 1 after each sequence, so a factory that no longer answers points
        // to state lost on the way.
        EXPECT_EQ (module.createFactory()->countClasses(), 2);
    }

    auto factory = module.createFactory();
    auto host = vst3host::makeHostObject<vst3host::HostApplication>();
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces. The temporary is created and destroyed within the statement, so a whole instance
    // still works after the repeated entries and exits.
    EXPECT_NO_THROW ((vst3host::PluginInstance { *factory, *host }));
}

} // namespace
} // namespace hosttest
