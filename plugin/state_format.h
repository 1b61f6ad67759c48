#pragma once

// What a saved state is, decided from its bytes alone: the state block the
// processor writes, the XML document inside it, the values in that document,
// and the private section JUCE's VST3 client appends. The processor, the
// patched VST3 client, nimbrel-render and the fuzz targets all ask here, so a
// state one of them takes is a state all of them take. Nothing here needs
// JUCE: the rules are written against what JUCE's readers do with the bytes,
// and the tests hold them to those readers.
//
//   the state block:   "VC2!" (0x21324356, little-endian), a length L (int32),
//                      L bytes of XML text, one zero byte;
//   JUCE's section:    eight zero bytes, the private tree (a ValueTree in its
//                      binary form), that tree's size (uint64), the 15
//                      characters "JUCEPrivateData".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nimbrel::stateformat
{

// Why the processor ignores a block; `none` when it takes it.
enum class Problem
{
    none,
    notABlock,              // fewer than nine bytes, or another magic number
    badLength,              // the length field is 0 or negative
    notUtf8,                // the text is not valid, shortest-form UTF-8
    noDocument,             // no root element where one must start
    cutOff,                 // the text ends inside the root element
    notWellFormed,          // markup JUCE's XML parser cannot be trusted with
    tooDeep,                // more than maxNestingDepth levels
    repeatedAttribute,      // an element names one property twice
    badBinaryValue,         // a base64: attribute that is not JUCE's encoding of a few bytes
    anotherRoot,            // a document, but not one of ours
    privateSectionTooLong,  // JUCE's section claims more bytes than the data holds
    privateTreeNotSound,    // JUCE's private tree would mislead its reader
    noOwnState,             // JUCE's section alone, no block of the processor's
};

// A few words on a problem, to follow "is damaged: " or the like.
const char* describe (Problem problem) noexcept;

// JUCE's XML parser recurses once per level: anything deeper is refused unparsed.
constexpr int maxNestingDepth = 256;

// The root element of a state, matched in any letter case as JUCE's hasTagName does.
constexpr std::string_view stateType = "Nimbrel";

// The document inside a block, located exactly as AudioProcessor::
// getXmlFromBinary locates it: the text runs for the declared length or to
// the end of the data, whichever comes first, and ends at its first zero byte.
struct BlockText
{
    Problem problem = Problem::notABlock;
    std::string_view text;          // the document JUCE parses
    int64_t declaredLength = 0;     // the length field
    size_t bytesAfterHeader = 0;    // what the data holds after the eight header bytes
};

BlockText readBlock (const void* data, size_t size) noexcept;

// Whether JUCE's XML parser can be trusted with a text, and whether the tree
// it gives is one the processor takes: see state_format.cpp for the rules.
Problem checkDocument (std::string_view text);

// readBlock and checkDocument together: what the processor's setStateInformation decides.
Problem checkBlock (const void* data, size_t size);

// JUCE's private section at the end of a component state, split off exactly
// as JUCE's VST3 client splits it.
struct PrivateSection
{
    bool present = false;           // the data ends in the section's identifier
    bool fits = false;              // its size field leaves room for it inside the data
    size_t ownSize = 0;             // the bytes before the section: the processor's block
    const uint8_t* tree = nullptr;  // the private tree and its size, when it fits
    size_t treeSize = 0;
};

PrivateSection findPrivateSection (const void* data, size_t size) noexcept;

// Whether ValueTree::readFromStream can be trusted with a private tree:
// every count and size fits the bytes that remain, every name is non-empty,
// shortest-form UTF-8, and the tree nests no deeper than maxPrivateTreeDepth.
// An empty tree is sound (JUCE's client skips it).
constexpr int maxPrivateTreeDepth = 256;
bool privateTreeIsSound (const void* data, size_t size) noexcept;

// What JUCE's VST3 client, patched, and then the processor decide about a
// whole component state: `none` when the processor's block is taken, or when
// there is none and only JUCE's section (the bypass switch) is read. Any other
// answer means the state changes nothing at all.
Problem checkComponentState (const void* data, size_t size, PrivateSection* section = nullptr);

// Whether the processor takes a state of its own from a component state:
// checkComponentState, where JUCE's section alone is noOwnState. What a
// renderer, which has the state's values to render and no bypass switch,
// asks; a host's processor is left as it was exactly when this is not `none`.
Problem checkOwnState (const void* data, size_t size, PrivateSection* section = nullptr);

// Strict UTF-8: no overlong forms, surrogates, stray continuation bytes or
// cut sequences. JUCE's decoder reads malformed bytes as other characters (a
// lone 0xB1 as '1'), so only text that passes here means what its bytes say.
bool isValidUtf8 (std::string_view text) noexcept;

// A parameter's stored value: a number when the text is one that JUCE's
// number reader takes whole (white space around it aside), with digits or an
// infinity, and not NaN. Anything else is no number, and the parameter takes
// its default. Values out of range are numbers: the parameter clamps them.
std::optional<double> numberIn (std::string_view text) noexcept;

} // namespace nimbrel::stateformat
