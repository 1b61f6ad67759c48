// Blocks made to hurt: each of these crashed, hung or misled JUCE's XML
// parser, or would if loading handed them on. None may change anything;
// the documents of the last tests are unusual but fine, and load.

#include "load_check.h"

#include <pthread.h>
#include <sys/resource.h>

#include <fstream>

using namespace statetest;

namespace
{

std::string nested (int levels)
{
    return repeat ("<EXTRA>", levels) + repeat ("</EXTRA>", levels);
}

std::string withChildren (const std::string& inner)
{
    return "<Nimbrel>" + inner + param ("depth", "10.0") + param ("harmony", "20.0") + param ("mix", "30.0")
           + param ("rate", "1.5") + "</Nimbrel>";
}

// The text of a block without its zero byte, with the length field covering
// all of it: the parser gets these bytes and nothing after them.
Block unterminated (const std::string& text)
{
    auto block = blockAround (text);
    block.pop_back();
    return block;
}

struct HostileCase
{
    std::string name;
    Block block;
};

std::vector<HostileCase> hostileCases()
{
    const auto deep = repeat ("<a>", 30000);

    return {
        { "nesting 30,000 levels deep", blockFor (withChildren (deep)) },
        { "nesting 257 levels deep", blockFor (withChildren (nested (256))) },
        // A quote inside a comment inside a start tag hides everything after it from a naive count.
        { "deep nesting behind a comment in a tag", blockFor ("<Nimbrel <!-- \" --> >" + deep) },
        { "markup inside an entity reference", blockFor ("<Nimbrel>&" + deep + ";</Nimbrel>") },
        { "an entity that expands itself", blockFor ("<!DOCTYPE Nimbrel [<!ENTITY a \"&xa;\">]>" + withChildren ("&a;")) },
        { "a processing instruction before text", blockFor (withChildren ("<?pi?>text")) },
        { "a lead byte at the very end", unterminated (std::string (declaration) + " <Nimbrel>\xF1") },
        { "close tags swallowed by lead bytes", blockFor ("<Nimbrel>" + repeat ("<a>\xF1</a>", 30000) + "</Nimbrel>") },
        { "an overlong '<'", blockFor ("<Nimbrel>" + repeat ("\xC0\xBC" "a>", 30000) + "</Nimbrel>") },
        { "a zero byte inside the document", blockFor ("<Nimbrel>" + std::string (1, '\0') + param ("depth", "10.0") + "</Nimbrel>") },
        // The parser reads a reference up to the next ';', past any markup.
        { "close tags swallowed by entity references", blockFor ("<Nimbrel>" + repeat ("<a>&x</a>;", 30000) + "</Nimbrel>") },
        { "close tags swallowed by character references", blockFor ("<Nimbrel>" + repeat ("<a>&#1</a>;", 30000) + "</Nimbrel>") },
        { "a reference running past a quote", blockFor ("<Nimbrel a=\"&#1\";\">" + deep + "\"") },
    };
}

// Address space the process may take beyond what it holds now, for one call.
struct AddressSpaceLimit
{
    explicit AddressSpaceLimit (size_t headroomBytes)
    {
        getrlimit (RLIMIT_AS, &saved);

        std::ifstream statm ("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;

        auto limited = saved;
        limited.rlim_cur = (rlim_t) (pages * (size_t) getpagesize() + headroomBytes);
        setrlimit (RLIMIT_AS, &limited);
    }

    ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &saved); }

    rlimit saved {};
};

} // namespace

TEST (HostileState, ChangesNothing)
{
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE (c.name);

        Processor p;
        p.load (baseBlock());
        const auto before = p.save();

        p.load (c.block);
        EXPECT_EQ (p.save(), before);
    }
}

TEST (HostileState, HugeLengthFieldOverFewBytesTakesLittleMemory)
{
    auto block = withLengthField (blockAround ("<Nimbrel><PA"), 0x7ffffff0);
    ASSERT_EQ (block.size(), 21u);

    Processor p;
    const auto before = p.save();

    {
        AddressSpaceLimit limit (256 * 1024 * 1024);
        p.load (block);
    }

    EXPECT_EQ (p.save(), before);
}

// JUCE reads a base64 attribute as binary data and allocates the size written
// before its '.' first: a few bytes asked for gigabytes, or for a size_t made
// of a negative number, whose failure ended the host.
TEST (HostileState, HugeDeclaredBinarySizeTakesLittleMemory)
{
    for (const auto* declared : { "2000000000", "-1", "99999999999999999999", "4294967297" })
    {
        SCOPED_TRACE (declared);

        Processor p;
        p.load (baseBlock());
        const auto before = p.save();

        {
            AddressSpaceLimit limit (256 * 1024 * 1024);
            p.load (blockFor (withChildren ("<EXTRA base64:data=\"" + std::string (declared) + ".AAAA\"/>")));
        }

        EXPECT_EQ (p.save(), before);
    }

    // What JUCE itself writes for a few bytes loads, and is written again.
    Processor p;
    const auto bytes = juce::MemoryBlock ("\x01\x02\x03", 3).toBase64Encoding().toStdString();
    p.load (blockFor (withChildren ("<EXTRA base64:data=\"" + bytes + "\"/>")));
    EXPECT_NE (textOf (p.save()).find ("base64:data=\"" + bytes + "\""), std::string::npos) << textOf (p.save());
}

TEST (HostileState, UnusualButSoundDocumentsLoad)
{
    const std::vector<std::pair<std::string, std::string>> documents {
        { "256 levels, the most allowed", withChildren (nested (255)) },
        { "comments, instructions and white space before the root",
          "<!-- saved by hand -->\n<?app version=\"3\"?>\r\n\t" + withChildren ("") },
        { "comments, CDATA, text and references inside",
          withChildren ("<!-- a <comment> --><EXTRA note='it&apos;s &lt;odd&gt;'>text &amp; more &#233;&#x41;&unknown;"
                        "<![CDATA[<raw & unparsed>]]></EXTRA>") },
        { "text after the root element", withChildren ("") + "<<trailing garbage" },
        { "non-ASCII text in attributes", withChildren ("<EXTRA name=\"Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x8E\xB5\"/>") },
    };

    for (const auto& [name, document] : documents)
    {
        SCOPED_TRACE (name);

        Processor target, replay;
        const auto block = blockFor (document);
        EXPECT_EQ (checkLoad (target, replay, reinterpret_cast<const uint8_t*> (block.data()), block.size()), "");
        const float loadedValues[numRows] { 1.5f, 10.0f, 20.0f, 30.0f };

        for (int row = 0; row < numRows; ++row)
            EXPECT_NEAR (target.value (row), loadedValues[row], 1.0e-4f) << ids[row];
    }
}

TEST (HostileState, DeepUnknownChildrenAreWrittenAgain)
{
    Processor p;
    p.load (blockFor (withChildren (nested (255))));

    // The innermost one is written as an empty element.
    const auto chain = repeat ("<EXTRA>", 254) + "<EXTRA/>" + repeat ("</EXTRA>", 254);
    EXPECT_NE (textOf (p.save()).find (chain), std::string::npos);
}

TEST (HostileState, MostNestedDocumentLoadsOnASmallThreadStack)
{
    // Hosts load state on threads with far less stack than a main thread's;
    // the nesting bound keeps JUCE's recursive reading and writing within this.
    // AddressSanitizer's redzones make every instrumented frame several times larger.
   #if defined (__SANITIZE_ADDRESS__)
    constexpr size_t stackBytes = 4 * 256 * 1024;
   #else
    constexpr size_t stackBytes = 256 * 1024;
   #endif

    struct Job
    {
        Block block = blockFor (withChildren (nested (255)));
        std::array<float, numRows> values {};
        bool saved = false;
    } job;

    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    ASSERT_EQ (pthread_attr_setstacksize (&attributes, stackBytes), 0);

    pthread_t thread;
    ASSERT_EQ (pthread_create (&thread, &attributes, [] (void* arg) -> void*
    {
        auto& j = *static_cast<Job*> (arg);
        Processor p;
        p.load (j.block);
        j.values = p.values();
        j.saved = textOf (p.save()).size() > j.block.size() / 2;
        return nullptr;
    }, &job), 0);

    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);

    EXPECT_NEAR (job.values[depth], 10.0f, 1.0e-4f);
    EXPECT_TRUE (job.saved);
}
