// Every mistake stops nimbrel-render with one clear line and a non-zero exit,
// and leaves the folder as it was: no output, no temporary file.

#include "preset_fixture.h"
#include "reference_render.h"
#include "render_fixture.h"
#include "render_hold.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace
{

// One refused run as data: the files to lay out, the command line and the text to expect.
// RefusedRender turns it into a test.
struct BadRunCase
{
    const char* name;
    // Left empty when in.wav is enough; the test checks for that before calling it.
    std::function<void (const RenderTest&)> prepare; // files the case needs beyond in.wav
    std::vector<std::string> arguments;              // "@" stands for the test's folder
    const char* message;                             // a part of the one line on stderr
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name in a
// failure instead of the object's raw bytes.
void PrintTo (const BadRunCase& testCase, std::ostream* out) { *out << testCase.name; }

// A float WAV of silence but for one sample, 441 frames in, on channel 2.
void writeFloatWavWith (const std::string& path, float sample)
{
    SF_INFO info {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> frames (2 * 4410, 0.0f);
    frames[2 * 441 + 1] = sample;
    auto* file = sf_open (path.c_str(), SFM_WRITE, &info);
    sf_writef_float (file, frames.data(), 4410);
    sf_close (file);
}

// Joins the fixture with the case, so that the test body can use path() and render() and hand
// itself to prepare.
class RefusedRender : public RenderTest, public ::testing::WithParamInterface<BadRunCase> {};

TEST_P (RefusedRender, OneLineNonZeroExitAndNothingWritten)
{
    const auto& testCase = GetParam();
    // Written before prepare runs, since some cases render this file to make their damaged one.
    // Its 4000 samples at 44100 Hz are also where many of the counts in the expected messages come
    // from.
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));

    if (testCase.prepare)
        testCase.prepare (*this);

    std::vector<std::string> arguments;

    for (auto argument : testCase.arguments)
    {
        // Replaces every "@" in the argument, so "@/in.wav" becomes a path in the test's folder
        // and a lone "@" the folder itself.
        for (size_t at; (at = argument.find ('@')) != std::string::npos;)
            argument.replace (at, 1, folder);

        arguments.push_back (argument);
    }

    // Listed after prepare, so that the case's own files count as there before and only what the
    // run adds or removes makes a difference.
    const auto before = filesInFolder();
    const auto run = render (arguments);

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (run.out, "");
    // Exactly one line break: a second message, or a usage text after the first, fails the case.
    EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the tool's name.
    EXPECT_EQ (run.err.rfind ("nimbrel-render: ", 0), 0u) << run.err;
    EXPECT_NE (run.err.find (testCase.message), std::string::npos) << run.err;
    EXPECT_EQ (filesInFolder(), before);
}

// Gives back a function that writes the file later, when the case runs. Name and text are captured
// by copy, as the arguments are gone by then.
const auto writeText = [] (const std::string& name, const std::string& text)
{
    return [=] (const RenderTest& test)
    {
        std::ofstream (test.path (name), std::ios::binary) << text;
    };
};

// A whole FLAC file of 4000 stereo samples, then damaged.
void writeDamagedFlac (const RenderTest& test, const std::string& name, const std::function<void (std::string&)>& damage)
{
    // The file is written whole first and damaged as bytes, so that everything but the chosen
    // fault is what a real encoder writes.
    writeFlac24 (test.path ("whole.flac"), makeTestSignal (2, 4000, 44100));
    auto bytes = fileBytes (test.path ("whole.flac"));
    ::unlink (test.path ("whole.flac").c_str());
    // Works on the string in place and may shorten it as well as change bytes.
    damage (bytes);
    std::ofstream (test.path (name), std::ios::binary) << bytes;
}

// STREAMINFO's 36-bit total sample count, which follows "fLaC", the block
// header and 13 bytes of block sizes, frame sizes, rate, channels and depth
// (sharing its first byte with the depth's last bit).
std::function<void (std::string&)> claimSamples (uint64_t total)
{
    return [=] (std::string& bytes)
    {
        // Offset 21: 4 bytes of "fLaC", 4 of block header, 13 of earlier fields.
        constexpr size_t at = 4 + 4 + 13;
        // The upper four bits belong to the sample depth and are kept; the lower four take the top
        // of the 36-bit total. They matter only from 2^32 up: 47800000000 puts 11 here, while 3000
        // puts 0.
        bytes[at] = (char) (((uint8_t) bytes[at] & 0xf0) | ((total >> 32) & 0x0f));

        // The lower 32 bits follow with the highest byte first, so 3000 becomes 00 00 0b b8.
        for (int i = 0; i < 4; ++i)
            bytes[at + 1 + (size_t) i] = (char) ((total >> (24 - 8 * i)) & 0xff);

        std::fill (bytes.begin() + at + 5, bytes.begin() + at + 21, '\0'); // no MD5 sum to check against
    };
}

// A whole WAV or AIFF file of 4000 stereo samples, then damaged.
std::function<void (const RenderTest&)> writeDamaged (const std::string& name, std::function<void (std::string&)> damage)
{
    return [=] (const RenderTest& test)
    {
        const auto whole = test.path ("whole");
        // The whole file has no extension, so its format is chosen by the name of the damaged one.
        // The search for ".aif" covers .aiff too.
        const auto isAiff = name.find (".aif") != std::string::npos;
        isAiff ? writeAiff24 (whole, makeTestSignal (2, 4000, 44100)) : writeWav24 (whole, makeTestSignal (2, 4000, 44100));
        auto bytes = fileBytes (whole);
        ::unlink (whole.c_str());
        // The damage is done to a 24-bit stereo file, 6 bytes to a sample of both channels.
        // Cutting 50 bytes takes 8 samples and part of a ninth, so 3991 of 4000 are left whole,
        // the count the cut WAV and AIFF cases expect.
        damage (bytes);
        std::ofstream (test.path (name), std::ios::binary) << bytes;
    };
}

// A file of another format, as the renderer writes it from in.wav, then cut short.
std::function<void (const RenderTest&)> writeRenderedAndCut (const std::string& name, std::vector<std::string> options = { "--bits", "16" },
                                                             size_t cutBytes = 50)
{
    // Uses the renderer under test as the encoder, so in.wav has to exist already. The file it
    // makes holds the tail as well: 4000 + 4410 = 8410 samples, the count the W64 and CAF cases
    // expect the header to declare.
    return [=] (const RenderTest& test)
    {
        auto arguments = options;
        // The prefix goes in front so that the extension stays last, since the output's extension
        // picks the format.
        arguments.insert (arguments.end(), { test.path ("in.wav"), test.path ("whole-" + name) });

        // Without this, a failed encode would show up only as a puzzling error on a missing file
        // further on.
        if (test.render (arguments).exitCode != 0)
            throw std::runtime_error ("cannot write " + name);

        auto bytes = fileBytes (test.path ("whole-" + name));
        ::unlink (test.path ("whole-" + name).c_str());
        // With 16-bit stereo a sample takes 4 bytes, so 50 bytes are 12.5 samples and 8397 of 8410
        // remain whole. The MP3 case cuts 1500 bytes instead and expects no count in its message.
        bytes.resize (bytes.size() - cutBytes);
        std::ofstream (test.path (name), std::ios::binary) << bytes;
    };
}

// A chunk's size field set to its size plus `change` bytes.
std::function<void (std::string&)> resizeChunk (const std::string& id, bool bigEndian, int64_t change)
{
    // Changes only what the header claims; the chunk's contents and the file's length stay as they
    // were, so the two disagree.
    return [=] (std::string& bytes)
    {
        // findChunk gives the place of the chunk's ID, and the four bytes after that are the size.
        const auto at = findChunk (bytes, id, bigEndian) + 4;
        uint64_t size = 0;

        // Puts the size together in the file's byte order. A WAV data chunk of 24000 bytes is
        // stored as c0 5d 00 00, and its second byte is shifted by 8. The cast to uint8_t keeps
        // bytes from 0x80 up from being sign-extended over the others.
        for (int i = 0; i < 4; ++i)
            size |= (uint64_t) (uint8_t) bytes[at + (size_t) i] << (8 * (bigEndian ? 3 - i : i));

        // The sum is signed, so a negative change would shrink the claim. With 24000 + 44 bytes at
        // 6 to a sample, the header declares 4007 whole samples where the file holds 4000.
        putBytes (bytes, at, (uint64_t) ((int64_t) size + change), 4, bigEndian);
    };
}

// The chunk left out, and everything after it.
std::function<void (std::string&)> cutAtChunk (const std::string& id, bool bigEndian)
{
    // Cuts at the chunk's ID, so its header goes too and a reader finds no trace of it.
    return [=] (std::string& bytes) { bytes.resize (findChunk (bytes, id, bigEndian)); };
}

// The frame count of an AIFF file's COMM chunk, which follows its channel count.
std::function<void (std::string&)> commFrames (uint32_t frames)
{
    // Skips 8 bytes of ID and size and 2 of channel count. The audio stays at 4000 samples, so
    // 4100 has to be reported as cut short and 3900 as damaged.
    return [=] (std::string& bytes) { putBytes (bytes, findChunk (bytes, "COMM", true) + 8 + 2, frames, 4, true); };
}

// STREAMINFO's bits per sample less one, in the five bits before the sample count.
void claimFourBitsPerSample (std::string& bytes)
{
    // The depth straddles two bytes: its top bit is the last bit of byte 20, its other four are
    // the upper half of byte 21.
    constexpr size_t at = 4 + 4 + 12;
    // Four bits are stored as 3, or 00011 in five bits, so the top bit is cleared here and the
    // next line writes 0011.
    bytes[at] = (char) (((uint8_t) bytes[at] & 0xfe) | 0x00);
    // The lower half holds the top of the sample count and has to survive, so that the depth is
    // the only thing wrong.
    bytes[at + 1] = (char) (((uint8_t) bytes[at + 1] & 0x0f) | (3 << 4));
}

// A preset with a state the plug-in takes, for another class ID or damaged.
std::function<void (const RenderTest&)> writePresetFile (const std::string& name, const std::string& classId,
                                                         std::function<void (std::string&)> damage)
{
    // The processor is asked for its state when the case runs, so an undamaged file under the
    // right class ID would carry a state the plug-in accepts.
    return [=] (const RenderTest& test)
    {
        juce::MemoryBlock state;
        // The processor is gone at the end of this statement; the state has been written to the
        // memory block by then.
        std::unique_ptr<juce::AudioProcessor> (createPluginFilter())->getStateInformation (state);
        auto bytes = presetBytes (classId, { { "Comp", std::string (static_cast<const char*> (state.getData()), state.getSize()) } });
        // Gets the finished file, whose chunk list comes last. With one chunk the final 20 bytes
        // are its entry: 4 of ID, 8 of offset, 8 of size. Cutting 10 bytes breaks that entry, and
        // setting byte 16 of it to 0x7f changes the fifth byte of the little-endian size, which
        // then claims over 500 GiB.
        damage (bytes);
        std::ofstream (test.path (name), std::ios::binary) << bytes;
    };
}

INSTANTIATE_TEST_SUITE_P (Mistakes, RefusedRender, ::testing::Values (
    BadRunCase { "MissingInput",        {}, { "@/none.wav", "@/out.wav" }, "none.wav': no such file" },
    BadRunCase { "InputNotAudio",       writeText ("text.wav", "RIFF, but only in name"), { "@/text.wav", "@/out.wav" }, "text.wav': not an audio file that can be read" },
    BadRunCase { "InputCutShort",       [] (const RenderTest& test)
                                        {
                                            writeWav24 (test.path ("whole.wav"), makeTestSignal (2, 4000, 44100));
                                            const auto bytes = fileBytes (test.path ("whole.wav"));
                                            std::ofstream (test.path ("cut.wav"), std::ios::binary) << bytes.substr (0, bytes.size() / 2);
                                        },
                                        { "@/cut.wav", "@/out.wav" }, "cut.wav': is cut short" },
    BadRunCase { "InputIsAFolder",      {}, { "@", "@/out.wav" }, "is a folder" },
    BadRunCase { "OutputEndsInSlash",   {}, { "@/in.wav", "@/out.wav/" }, "out.wav/': a name that ends in '/' names a folder, not a file" },
    BadRunCase { "OutputNameTooLong",   {}, { "@/in.wav", "@/" + std::string (252, 'n') + ".wav" },
                                        ".wav': the name is 256 bytes long, longer than the 255 a name may have there" },
    // No signal is NaN or infinite; a float file can hold either.
    BadRunCase { "FloatInputHoldsNaN",  [] (const RenderTest& test) { writeFloatWavWith (test.path ("nan.wav"), std::nanf ("")); },
                                        { "@/nan.wav", "@/out.wav" }, "nan.wav': holds a sample that is not a number (NaN or infinity) "
                                                                      "at 0.010000 s, channel 2; nothing was written" },
    BadRunCase { "FloatInputHoldsInfinity", [] (const RenderTest& test) { writeFloatWavWith (test.path ("inf.wav"), -INFINITY); },
                                        { "@/inf.wav", "@/out.wav" }, "inf.wav': holds a sample that is not a number (NaN or infinity) "
                                                                      "at 0.010000 s, channel 2" },
    // A name that is taken, even by a link that leads nowhere, is not free.
    BadRunCase { "DanglingSymlinkAtOutput", [] (const RenderTest& test) { ::symlink ("nowhere.wav", test.path ("out.wav").c_str()); },
                                        { "@/in.wav", "@/out.wav" }, "out.wav': already exists (--force overwrites it)" },
    BadRunCase { "SymlinkLoopAtOutput", [] (const RenderTest& test) { ::symlink ("out.wav", test.path ("out.wav").c_str()); },
                                        { "@/in.wav", "@/out.wav" }, "out.wav': already exists (--force overwrites it)" },
    BadRunCase { "ThreeChannels",       [] (const RenderTest& test) { writeWav24 (test.path ("three.wav"), makeTestSignal (3, 1000, 44100)); },
                                        { "@/three.wav", "@/out.wav" }, "has 3 channels; only mono and stereo" },
    BadRunCase { "UnknownOption",       {}, { "--wet", "50", "@/in.wav", "@/out.wav" }, "unknown option --wet" },
    BadRunCase { "FlagWithValue",       {}, { "--float=yes", "@/in.wav", "@/out.wav" }, "--float takes no value" },
    BadRunCase { "MissingValue",        {}, { "@/in.wav", "@/out.wav", "--mix" }, "--mix needs a value" },
    BadRunCase { "OneFileOnly",         {}, { "@/in.wav" }, "expected INPUT and OUTPUT files, got 1" },
    BadRunCase { "NotANumber",          {}, { "--depth", "lots", "@/in.wav", "@/out.wav" }, "--depth: 'lots' is not a number" },
    BadRunCase { "MixAboveRange",       {}, { "--mix", "150", "@/in.wav", "@/out.wav" }, "--mix 150 is out of range: Mix (%) goes from 0.00 to 100.00 %" },
    BadRunCase { "RateBelowRange",      {}, { "--rate=0.01", "@/in.wav", "@/out.wav" }, "--rate 0.01 is out of range: Rate (Hz) goes from 0.05 to 5.00 Hz" },
    BadRunCase { "AutomationOutOfRange", {}, { "--automate", "harmony=0:0,1:101", "@/in.wav", "@/out.wav" }, "out of range: Fifth (%)" },
    BadRunCase { "AutomationBackwards", {}, { "--automate", "mix=1:0,0.5:10", "@/in.wav", "@/out.wav" }, "times must not go backwards" },
    BadRunCase { "AutomationUnknown",   {}, { "--automate", "wet=0:0", "@/in.wav", "@/out.wav" }, "unknown parameter 'wet'" },
    BadRunCase { "AutomationMalformed", {}, { "--automate", "mix=0-0", "@/in.wav", "@/out.wav" }, "point 1 '0-0': not TIME:VALUE" },
    BadRunCase { "AutomationFileMissing", {}, { "--automate-file", "mix=@/none.txt", "@/in.wav", "@/out.wav" }, "none.txt': no such file" },
    BadRunCase { "AutomationFileBadLine", writeText ("mix.txt", "# mix\n0 0\n1 1O0\n2 100\n"),
                 { "--automate-file", "mix=@/mix.txt", "@/in.wav", "@/out.wav" }, "mix.txt, line 3 '1 1O0' value: '1O0' is not a number" },
    BadRunCase { "AutomationFileAndValue", writeText ("mix.txt", "0 0\n"),
                 { "--mix", "10", "--automate-file", "mix=@/mix.txt", "@/in.wav", "@/out.wav" }, "--mix is given more than once" },
    BadRunCase { "ValueAndAutomation",  {}, { "--mix", "10", "--automate", "mix=0:0", "@/in.wav", "@/out.wav" }, "--mix is given more than once" },
    BadRunCase { "BlockZero",           {}, { "--block", "0", "@/in.wav", "@/out.wav" }, "--block 0 is out of range" },
    BadRunCase { "MissingStateFile",    {}, { "--state", "@/none.state", "@/in.wav", "@/out.wav" }, "none.state': no such file" },
    BadRunCase { "PluginMissing",       {}, { "--plugin", "@/Gone.vst3", "@/in.wav", "@/out.wav" }, "cannot load the plug-in" },
    BadRunCase { "PluginNotAModule",    [] (const RenderTest& test)
                                        {
                                            ::mkdir (test.path ("Fake.vst3").c_str(), 0755);
                                            ::mkdir (test.path ("Fake.vst3/Contents").c_str(), 0755);
                                            ::mkdir (test.path ("Fake.vst3/Contents/x86_64-linux").c_str(), 0755);
                                            std::ofstream (test.path ("Fake.vst3/Contents/x86_64-linux/Fake.so")) << "not a library";
                                        },
                                        { "--plugin", "@/Fake.vst3", "@/in.wav", "@/out.wav" }, "cannot load the plug-in" },
    BadRunCase { "OutputFolderMissing", {}, { "@/in.wav", "@/no/such/folder/out.wav" }, "does not exist" },
    BadRunCase { "SaveStateFolderMissing", {}, { "--save-state", "@/no/s.state", "@/in.wav", "@/out.wav" }, "does not exist" },
    BadRunCase { "OutputExists",        writeText ("out.wav", "precious"), { "@/in.wav", "@/out.wav" }, "already exists (--force overwrites it)" },
    BadRunCase { "UnknownOutputFormat", {}, { "@/in.wav", "@/out.au" }, "unknown output format '.au'; the output's extension names it: .wav, .aiff/.aif/.aifc, .flac, .caf, .w64, .ogg, .opus or .mp3" },
    BadRunCase { "OutputWithoutExtension", {}, { "@/in.wav", "@/out" }, "unknown output format 'no extension'" },
    BadRunCase { "FloatFlac",           {}, { "--float", "@/in.wav", "@/out.flac" }, "out.flac': FLAC holds no float samples" },
    BadRunCase { "BitsForVorbis",       {}, { "--bits", "16", "@/in.wav", "@/out.ogg" }, "out.ogg': Ogg Vorbis is a lossy format, encoded from float samples: it takes neither --bits nor --float" },
    BadRunCase { "FloatForMp3",         {}, { "--float", "@/in.wav", "@/out.mp3" }, "out.mp3': MP3 is a lossy format" },
    BadRunCase { "BitsForOpus",         {}, { "--bits", "24", "@/in.wav", "@/out.opus" }, "out.opus': Ogg Opus is a lossy format" },
    BadRunCase { "OpusAt44100",         {}, { "@/in.wav", "@/out.opus" }, "out.opus': Ogg Opus cannot hold audio at 44100 Hz (Opus takes 8, 12, 16, 24 or 48 kHz)" },
    BadRunCase { "Mp3At96000",          [] (const RenderTest& test) { writeWav24 (test.path ("hi.wav"), makeTestSignal (1, 1000, 96000)); },
                                        { "@/hi.wav", "@/out.mp3" }, "out.mp3': MP3 cannot hold audio at 96000 Hz" },
    BadRunCase { "WavWithoutDataChunk", writeDamaged ("nodata.wav", cutAtChunk ("data", false)), { "@/nodata.wav", "@/out.wav" }, "nodata.wav': not an audio file that can be read (Error in WAV file. No 'data' chunk marker)" },
    BadRunCase { "WavCut50Bytes",       writeDamaged ("cut.wav", [] (std::string& b) { b.resize (b.size() - 50); }),
                                        { "@/cut.wav", "@/out.wav" }, "cut.wav': is cut short: its header declares 4000 samples, the file holds 3991" },
    BadRunCase { "WavDataPastTheEnd",   writeDamaged ("long.wav", resizeChunk ("data", false, 44)),
                                        { "@/long.wav", "@/out.wav" }, "long.wav': is cut short: its header declares 4007 samples, the file holds 4000" },
    BadRunCase { "WavFmtSizeAbsurd",    writeDamaged ("fmt.wav", resizeChunk ("fmt ", false, 0x7fffff00)), { "@/fmt.wav", "@/out.wav" }, "fmt.wav': not an audio file that can be read" },
    BadRunCase { "AiffWithoutSsnd",     writeDamaged ("nossnd.aiff", cutAtChunk ("SSND", true)), { "@/nossnd.aiff", "@/out.wav" }, "nossnd.aiff': not an audio file that can be read" },
    BadRunCase { "AiffCommCountsMore",  writeDamaged ("more.aiff", commFrames (4100)), { "@/more.aiff", "@/out.wav" }, "more.aiff': is cut short: its header declares 4100 samples, the file holds 4000" },
    BadRunCase { "AiffCommCountsFewer", writeDamaged ("fewer.aif", commFrames (3900)), { "@/fewer.aif", "@/out.wav" }, "fewer.aif': is damaged: its header declares 3900 samples, the file holds 4000" },
    BadRunCase { "AiffCut50Bytes",      writeDamaged ("cut.aiff", [] (std::string& b) { b.resize (b.size() - 50); }),
                                        { "@/cut.aiff", "@/out.wav" }, "cut.aiff': is cut short: its header declares 4000 samples, the file holds 3991" },
    BadRunCase { "W64Cut50Bytes",       writeRenderedAndCut ("cut.w64"), { "@/cut.w64", "@/out.wav" }, "cut.w64': is cut short: its header declares 8410 samples, the file holds 8397" },
    BadRunCase { "CafCut50Bytes",       writeRenderedAndCut ("cut.caf"), { "@/cut.caf", "@/out.wav" }, "cut.caf': is cut short: its header declares 8410 samples, the file holds 839" },
    BadRunCase { "Mp3CutShort",         writeRenderedAndCut ("cut.mp3", {}, 1500), { "@/cut.mp3", "@/out.wav" }, "cut.mp3': is damaged or cut short" },
    BadRunCase { "FlacFourBitsPerSample", [] (const RenderTest& test) { writeDamagedFlac (test, "four.flac", claimFourBitsPerSample); },
                                        { "@/four.flac", "@/out.wav" }, "four.flac': not an audio file that can be read" },
    BadRunCase { "FlacHoldsMoreThanDeclared", [] (const RenderTest& test) { writeDamagedFlac (test, "more.flac", claimSamples (3000)); },
                                        { "@/more.flac", "@/out.wav" }, "more.flac': the FLAC stream holds more samples than its header declares (4000, not 3000)" },
    BadRunCase { "FlacLengthUnknown",   [] (const RenderTest& test) { writeDamagedFlac (test, "open.flac", claimSamples (0)); },
                                        { "@/open.flac", "@/out.wav" }, "open.flac': its length is unknown: its header does not say how many samples it holds" },
    BadRunCase { "Bits32",              {}, { "--bits", "32", "@/in.wav", "@/out.wav" }, "--bits 32: 16 or 24" },
    BadRunCase { "BitsAndFloat",        {}, { "--bits", "16", "--float", "@/in.wav", "@/out.wav" }, "--bits and --float are given together" },
    BadRunCase { "FlacClaimsBillionsOfSamples", [] (const RenderTest& test) { writeDamagedFlac (test, "huge.flac", claimSamples (47800000000ull)); },
                                        { "@/huge.flac", "@/out.wav" }, "huge.flac': is damaged or cut short: its header declares 47800000000 samples, the stream decodes to 4000" },
    BadRunCase { "FlacCutShort",        [] (const RenderTest& test) { writeDamagedFlac (test, "cut.flac", [] (std::string& b) { b.resize (b.size() * 2 / 3); }); },
                                        { "@/cut.flac", "@/out.wav" }, "cut.flac': is damaged or cut short: its header declares 4000 samples, the stream decodes to 0" },
    BadRunCase { "FlacFrameDamaged",    [] (const RenderTest& test) { writeDamagedFlac (test, "bad.flac", [] (std::string& b) { for (size_t i = b.size() / 2; i < b.size() / 2 + 64; ++i) b[i] ^= 0x5a; }); },
                                        { "@/bad.flac", "@/out.wav" }, "bad.flac': is damaged or cut short: its header declares 4000 samples, the stream decodes to 0" },
    BadRunCase { "PresetAndState",      writeText ("s.state", "x"), { "--preset", "@/p.vstpreset", "--state", "@/s.state", "@/in.wav", "@/out.wav" }, "--preset and --state are given together" },
    BadRunCase { "PresetMissing",       {}, { "--preset", "@/none.vstpreset", "@/in.wav", "@/out.wav" }, "none.vstpreset': no such file" },
    BadRunCase { "PresetNotAPreset",    writeText ("p.vstpreset", "RIFF, not a preset at all, but long enough for a header of one"), { "--preset", "@/p.vstpreset", "@/in.wav", "@/out.wav" }, "not a VST3 preset" },
    BadRunCase { "PresetOfAnotherPlugin", writePresetFile ("p.vstpreset", "0123456789ABCDEF0123456789ABCDEF", [] (std::string&) {}),
                                        { "--preset", "@/p.vstpreset", "@/in.wav", "@/out.wav" }, "is a preset for another plug-in (class ID '0123456789ABCDEF0123456789ABCDEF', not Nimbrel's ABCDEF019182FAEB546F76754E6D6272)" },
    BadRunCase { "PresetCutShort",      writePresetFile ("p.vstpreset", nimbrelClassId, [] (std::string& b) { b.resize (b.size() - 10); }),
                                        { "--preset", "@/p.vstpreset", "@/in.wav", "@/out.wav" }, "is damaged" },
    BadRunCase { "PresetChunkOutside",  writePresetFile ("p.vstpreset", nimbrelClassId, [] (std::string& b) { b[b.size() - 20 + 4 + 12] = 0x7f; }),
                                        { "--preset", "@/p.vstpreset", "@/in.wav", "@/out.wav" }, "is damaged: a chunk lies outside the file" },
    BadRunCase { "PresetWithoutComponent", [] (const RenderTest& test) { writePreset (test.path ("p.vstpreset"), nimbrelClassId, { { "Info", "<MetaInfo/>" } }); },
                                        { "--preset", "@/p.vstpreset", "@/in.wav", "@/out.wav" }, "holds no component state" },
    BadRunCase { "SavePresetFolderMissing", {}, { "--save-preset", "@/no/p.vstpreset", "@/in.wav", "@/out.wav" }, "does not exist" },
    BadRunCase { "JobsZero",            {}, { "--jobs", "0", "@/in.wav", "--output-dir", "@" }, "--jobs 0 is out of range: a whole number from 1 to" },
    BadRunCase { "JobsAboveBound",      {}, { "--jobs", "65", "@/in.wav", "--output-dir", "@" }, "--jobs 65 is out of range: a whole number from 1 to 64" },
    BadRunCase { "JobsNotANumber",      {}, { "--jobs", "all", "@/in.wav", "--output-dir", "@" }, "--jobs: 'all' is not a number" },
    BadRunCase { "JobsWithoutBatch",    {}, { "--jobs", "2", "@/in.wav", "@/out.wav" }, "--jobs is for batches" },
    BadRunCase { "OutputDirIsAFile",    {}, { "@/in.wav", "--output-dir", "@/in.wav" }, "is a file, not a folder" },
    BadRunCase { "OutputDirMissing",    {}, { "@/in.wav", "--output-dir", "@/none" }, "none': no such folder" },
    BadRunCase { "OutputDirNotWritable", {}, { "@/in.wav", "--output-dir", "/proc" }, "--output-dir '/proc': cannot be written" },
    BadRunCase { "BatchWithoutInput",   {}, { "--output-dir", "@" }, "--output-dir needs at least one INPUT" },
    BadRunCase { "BatchSavesState",     {}, { "--save-state", "@/s.state", "@/in.wav", "--output-dir", "@/" }, "a batch has many" },
    BadRunCase { "BatchUnknownFormat",  {}, { "--format", "au", "@/in.wav", "--output-dir", "@" }, "--format au: wav, aiff, flac, caf, w64, ogg, opus or mp3" },
    BadRunCase { "BatchFloatFlac",      {}, { "--float", "--format", "flac", "@/in.wav", "--output-dir", "@" }, "nimbrel-render: --format flac: FLAC holds no float samples" },
    BadRunCase { "BatchBitsForMp3",     {}, { "--bits", "16", "--format", "mp3", "@/in.wav", "--output-dir", "@" }, "nimbrel-render: --format mp3: MP3 is a lossy format" },
    BadRunCase { "BatchOutputsCollide", [] (const RenderTest& test)
                                        {
                                            ::mkdir (test.path ("other").c_str(), 0755);
                                            ::mkdir (test.path ("out").c_str(), 0755);
                                            writeWav24 (test.path ("other/in.aiff"), makeTestSignal (1, 100, 44100));
                                        },
                                        { "--format", "wav", "@/in.wav", "@/other/in.aiff", "--output-dir", "@/out" }, "would both be written to" },
    BadRunCase { "BatchOutputOverAnInput", [] (const RenderTest& test) { ::mkdir (test.path ("out").c_str(), 0755); writeWav24 (test.path ("out/in.wav"), makeTestSignal (1, 100, 44100)); },
                                        { "--force", "@/in.wav", "@/out/in.wav", "--output-dir", "@/out" }, "out/in.wav' is the same file as the input" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST_F (RenderTest, ExistingOutputIsKeptWithoutForceAndReplacedWithIt)
{
    writeWav24 (path ("in.wav"), makeTestSignal (1, 4000, 44100));
    // Text rather than audio, so that a single byte written to the file shows in the comparison
    // below.
    std::ofstream (path ("out.wav"), std::ios::binary) << "precious";

    EXPECT_NE (render ({ path ("in.wav"), path ("out.wav") }).exitCode, 0);
    {
        EXPECT_EQ (fileBytes (path ("out.wav")), "precious");
    }

    const auto forced = render ({ "--force", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    // The input's 4000 samples and a tail of 0.1 s, which is 4410 at 44100 Hz. A full count shows
    // that the old text was replaced by a whole render.
    EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 4000 + 4410);
    // The exact set also rules out a temporary file left beside the output.
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "out.wav" }));
}

// A render stopped while it writes leaves nothing: it is held there (the
// test build's hold), so the stop falls mid-way whatever the machine's speed.
TEST_F (RenderTest, InterruptedRunLeavesNoFileBehind)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100, 44100));
    HoldFolder holds;
    RenderHold writing (holds, "out.wav", "writing");
    std::vector<std::string> command { buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "4", path ("in.wav"), path ("out.wav") };
    const auto child = startTool (command, path ("errors"), holds.environment());

    // Once the temporary file holds the first block, interrupt.
    const auto started = writing.reached() && filesInFolder().size() > 2;

    ::kill (child, SIGINT);
    int status = 0;
    ::waitpid (child, &status, 0);

    EXPECT_TRUE (started);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 128 + SIGINT);
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "errors", "in.wav" }));
    EXPECT_EQ (fileBytes (path ("errors")), "nimbrel-render: stopped by SIGINT: OUTPUT '" + path ("out.wav") + "' was not written\n");
}

// Without --force the last step replaces nothing, whatever came to the
// output's name while the render ran: a file, a link that leads nowhere, or
// another render's output. The newcomer is kept, the run fails in one line,
// and its temporary file goes. The render is held while it writes, and the
// newcomer made then.
TEST_F (RenderTest, OutputThatAppearsDuringTheRenderIsKept)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));

    const std::vector<std::pair<std::string, std::function<void()>>> newcomers {
        { "a file", [this] { std::ofstream (path ("out.wav"), std::ios::binary) << "newcomer"; } },
        { "a dangling symlink", [this] { ::symlink ("nowhere.wav", path ("out.wav").c_str()); } },
        { "another render's output", [this] {
              const auto other = render ({ path ("in.wav"), path ("out.wav") });
              EXPECT_EQ (other.exitCode, 0) << other.err;
          } },
    };

    // What is at the name: a link's target, or a file's bytes.
    const auto whatIsThere = [this] {
        char target[256] {};
        const auto length = ::readlink (path ("out.wav").c_str(), target, sizeof (target) - 1);
        return length >= 0 ? "a link to " + std::string (target, (size_t) length) : fileBytes (path ("out.wav"));
    };

    for (const auto& [kind, makeNewcomer] : newcomers)
    {
        ::unlink (path ("out.wav").c_str());
        ::unlink (path ("errors").c_str());
        HoldFolder holds;
        RenderHold writing (holds, "out.wav", "writing");
        const auto child = startTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "64", path ("in.wav"), path ("out.wav") },
                                      path ("errors"), holds.environment());

        EXPECT_TRUE (writing.reached()) << kind;
        makeNewcomer();
        struct stat before {};
        ::lstat (path ("out.wav").c_str(), &before);
        const auto contentsBefore = whatIsThere();
        writing.release();

        int status = 0;
        ::waitpid (child, &status, 0);

        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << kind << ": status " << status;
        EXPECT_EQ (fileBytes (path ("errors")), "nimbrel-render: OUTPUT '" + path ("out.wav") + "': something appeared there during "
                                                "the render and was kept; nothing was written (--force replaces it)\n") << kind;
        struct stat after {};
        ::lstat (path ("out.wav").c_str(), &after);
        EXPECT_EQ (after.st_ino, before.st_ino) << kind;
        EXPECT_EQ (whatIsThere(), contentsBefore) << kind;
        EXPECT_EQ (filesInFolder(), (std::set<std::string> { "errors", "in.wav", "out.wav" })) << kind;
    }
}

// The longest legal names are written: the temporary name beside them is
// made to fit.
TEST_F (RenderTest, LongestLegalNamesAreWritten)
{
    writeWav24 (path ("in.wav"), makeTestSignal (1, 1000, 44100));

    for (const size_t length : { 242u, 250u, 255u })
    {
        const auto name = std::string (length - 4, 'n') + ".wav";
        const auto run = render ({ path ("in.wav"), path (name) });

        EXPECT_EQ (run.exitCode, 0) << length << ": " << run.err;
        EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", name })) << length;
        ::unlink (path (name).c_str());
    }
}

// Relative names are the system's to resolve from the working folder, at
// any depth: from a folder deeper than a path may be (4,096 bytes), reached
// here one folder at a time, a render, a batch and a relative --plugin all
// work. From a working folder that has been deleted they are refused, never
// written from "/".
TEST_F (RenderTest, RelativeNamesWorkFromAnyWorkingFolderButADeletedOne)
{
    writeWav24 (path ("in.wav"), makeTestSignal (1, 1000, 44100));
    const auto outputName = "nimbrel-render-test-" + std::to_string (::getpid()) + ".wav";

    // The program run in a folder given as an open descriptor (the deep one
    // is reached one folder at a time), its stdout and stderr captured.
    const auto runIn = [] (int workingFolder, std::vector<std::string> arguments) {
        testsupport::ChildOptions options;
        options.workingFolder = workingFolder;
        options.captureErrors = true;
        return testsupport::runChild (std::move (arguments), options);
    };

    // The same in a working folder that has been deleted: made, held open, removed.
    const auto runInADeletedFolder = [&] (std::vector<std::string> arguments) {
        ::mkdir (path ("gone").c_str(), 0755);
        const auto gone = ::open (path ("gone").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::rmdir (path ("gone").c_str());
        auto run = runIn (gone, std::move (arguments));
        ::close (gone);
        return run;
    };

    const auto output = runInADeletedFolder ({ buildpaths::render, "--plugin", buildpaths::bundle, "--force", path ("in.wav"), outputName });
    EXPECT_EQ (output.exitCode, 1);
    EXPECT_EQ (output.errors, "nimbrel-render: '" + outputName + "': the working folder has been deleted; give the "
                              "name from a folder that exists, or as an absolute path\n");
    EXPECT_NE (::access (("/" + outputName).c_str(), F_OK), 0) << "written into /";

    const auto preset = runInADeletedFolder ({ buildpaths::render, "--plugin", buildpaths::bundle, "--preset", "mine.vstpreset",
                                               path ("in.wav"), path (outputName) });
    EXPECT_EQ (preset.exitCode, 1);
    EXPECT_EQ (preset.errors, "nimbrel-render: 'mine.vstpreset': the working folder has been deleted; give the "
                              "name from a folder that exists, or as an absolute path\n");

    // 22 folders of 200 bytes: 4,422 bytes below the test's folder.
    const std::string component (200, 'd');
    auto deepFolder = ::open (folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

    for (int level = 0; level < 22; ++level)
    {
        ASSERT_EQ (::mkdirat (deepFolder, component.c_str(), 0755), 0);
        const auto next = ::openat (deepFolder, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close (deepFolder);
        deepFolder = next;
    }

    ASSERT_EQ (::symlinkat (path ("in.wav").c_str(), deepFolder, "in.wav"), 0);
    ASSERT_EQ (::symlinkat (buildpaths::bundle, deepFolder, "Nimbrel.vst3"), 0);
    ASSERT_EQ (::mkdirat (deepFolder, "wet", 0755), 0);
    const auto isThere = [&] (const std::string& name) { struct stat status {}; return ::fstatat (deepFolder, name.c_str(), &status, 0) == 0 && status.st_size > 0; };

    const auto single = runIn (deepFolder, { buildpaths::render, "--plugin", "Nimbrel.vst3", "in.wav", "out.wav" });
    EXPECT_EQ (single.exitCode, 0) << single.errors;
    EXPECT_TRUE (isThere ("out.wav"));
    EXPECT_EQ (single.output.rfind ("'out.wav': ", 0), 0u) << single.output;

    const auto batch = runIn (deepFolder, { buildpaths::render, "--plugin", "./Nimbrel.vst3", "--output-dir", "wet", "in.wav" });
    EXPECT_EQ (batch.exitCode, 0) << batch.errors;
    EXPECT_TRUE (isThere ("wet/in.wav"));

    ::close (deepFolder);
    std::system (("rm -rf '" + path (component) + "'").c_str());
}

// The summary is the run's report: one that cannot be written (stdout on a
// full disk) fails the run, the file kept. Closed standard streams are no
// failure, and the files the run opens never take their numbers.
TEST_F (RenderTest, SummaryThatCannotBeWrittenFailsTheRunAndClosedStreamsDoNot)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    ASSERT_EQ (render ({ path ("in.wav"), path ("plain.wav") }).exitCode, 0);

    const auto renderWith = [&] (const std::string& redirections, const std::string& output) {
        return runTool ({ "/bin/sh", "-c", "exec \"$@\" " + redirections, "sh", buildpaths::render, "--plugin", buildpaths::bundle,
                          path ("in.wav"), path (output) });
    };

    const auto full = renderWith ("> /dev/full", "full.wav");
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_EQ (full.err, "nimbrel-render: the summary could not be written: No space left on device\n");
    EXPECT_EQ (fileBytes (path ("full.wav")), fileBytes (path ("plain.wav")));

    const auto closed = renderWith ("<&- >&- 2>&-", "closed.wav");
    EXPECT_EQ (closed.exitCode, 0);
    EXPECT_EQ (fileBytes (path ("closed.wav")), fileBytes (path ("plain.wav")));
}

// An I/O error where the file is closed fails the render and leaves nothing;
// one where its folder is synced, once the file is in place, fails the run
// and says the file may be lost in a crash. The errors are injected by a
// preloaded library (the sanitizers' runtime must come first, so not there).
TEST_F (RenderTest, IoErrorsOnCloseAndOnTheFoldersSyncFailTheRun)
{
    if (NIMBREL_SANITIZED)
        GTEST_SKIP() << "LD_PRELOAD cannot come before the sanitizers' runtime";

    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    const auto renderFailing = [&] (const std::string& fault) {
        return runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("in.wav"), path ("out.wav") },
                        { { "LD_PRELOAD", buildpaths::ioFaults }, { "NIMBREL_TEST_FAIL", fault } });
    };

    const auto close = renderFailing ("close");
    EXPECT_EQ (close.exitCode, 1);
    EXPECT_EQ (close.err, "nimbrel-render: writing '" + path ("out.wav") + "' failed: Input/output error\n");
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav" }));

    const auto folderSync = renderFailing ("folder-fsync");
    EXPECT_EQ (folderSync.exitCode, 1);
    EXPECT_EQ (folderSync.err, "nimbrel-render: OUTPUT '" + path ("out.wav") + "' is in place, but its folder could not be "
                               "synced (Input/output error): the file may be lost in a crash\n");
    EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 4000 + 4410);
}

// Where the file system refuses a rename that cannot replace (injected
// here), the finished file is linked to its name and the temporary name
// removed: the output is written, and a file that came there during the
// render is still kept.
TEST_F (RenderTest, WithoutNoReplaceRenamesTheOutputIsLinkedAndStillReplacesNothing)
{
    if (NIMBREL_SANITIZED)
        GTEST_SKIP() << "LD_PRELOAD cannot come before the sanitizers' runtime";

    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    std::map<std::string, std::string> environment { { "LD_PRELOAD", buildpaths::ioFaults }, { "NIMBREL_TEST_FAIL", "rename-noreplace" } };

    const auto linked = runTool ({ buildpaths::render, "--plugin", buildpaths::bundle, path ("in.wav"), path ("out.wav") }, environment);
    EXPECT_EQ (linked.exitCode, 0) << linked.err;
    EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 4000 + 4410);
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "out.wav" }));

    HoldFolder holds;
    RenderHold writing (holds, "new.wav", "writing");
    const auto holdsEnvironment = holds.environment();
    environment.insert (holdsEnvironment.begin(), holdsEnvironment.end());
    const auto child = startTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "64", path ("in.wav"), path ("new.wav") },
                                  path ("errors"), environment);

    EXPECT_TRUE (writing.reached());
    std::ofstream (path ("new.wav")) << "the user's";
    writing.release();
    int status = 0;
    ::waitpid (child, &status, 0);

    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
    EXPECT_EQ (fileBytes (path ("errors")), "nimbrel-render: OUTPUT '" + path ("new.wav") + "': something appeared there during "
                                            "the render and was kept; nothing was written (--force replaces it)\n");
    EXPECT_EQ (fileBytes (path ("new.wav")), "the user's");
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "errors", "in.wav", "new.wav", "out.wav" }));
}

// A limit on memory (ulimit -v, set in the child) is reported as that, never
// as a broken module or a bare "Resource temporarily unavailable", and
// leaves nothing. The limits that fail each step depend on the build and the
// machine, so limits are tried from too small to start upwards, until one
// lets the run get as far as loading the plug-in.
TEST_F (RenderTest, MemoryLimitIsReportedAsOutOfMemory)
{
    if (NIMBREL_SANITIZED)
        GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any limit here";

    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    bool pluginLoadFailed = false, ended = false;

    for (int megabytes = 8; megabytes <= 256 && ! pluginLoadFailed && ! ended; ++megabytes)
    {
        const auto run = runTool ({ "/usr/bin/prlimit", "--as=" + std::to_string (megabytes << 20), "--", buildpaths::render,
                                    "--plugin", buildpaths::bundle, path ("in.wav"), path ("out.wav") });
        pluginLoadFailed = run.err.find ("cannot load the plug-in") != std::string::npos;
        ended = run.exitCode == 0;

        EXPECT_EQ (run.err.find ("not a VST3 module"), std::string::npos) << megabytes << " MB: " << run.err;
        EXPECT_EQ (run.err.find ("temporarily unavailable"), std::string::npos) << megabytes << " MB: " << run.err;

        if (pluginLoadFailed)
        {
            EXPECT_NE (run.err.find ("': out of memory loading it (is the limit on memory, ulimit -v, too small?)\n"), std::string::npos)
                << megabytes << " MB: " << run.err;
        }

        if (! ended)
        {
            EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav" })) << megabytes << " MB: " << run.err;
        }
    }

    EXPECT_TRUE (pluginLoadFailed) << "no limit stopped the run at the plug-in's load";
}

// A folder one may write in but not list (a drop box, mode 0733) takes the
// output: its temporary file is reached without reading the folder. Run as
// nobody, since root reads every folder.
TEST_F (RenderTest, DropBoxFolderTakesTheOutput)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root, to run the render as nobody";

    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    ::chmod (folder.c_str(), 0755);
    ::chmod (path ("in.wav").c_str(), 0644);
    ::mkdir (path ("drop").c_str(), 0733);
    ::chmod (path ("drop").c_str(), 0733);

    // The tool and the bundle are run from copies in this test's own folder:
    // nobody may not be allowed into the build tree (a checkout in a mktemp
    // folder is the owner's alone).
    namespace fs = std::filesystem;
    fs::copy_file (buildpaths::render, path ("nimbrel-render"));
    fs::copy (buildpaths::bundle, path ("Nimbrel.vst3"), fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator (path ("Nimbrel.vst3")))
        fs::permissions (entry.path(), fs::perms::others_read | fs::perms::group_read
                             | (entry.is_directory() ? fs::perms::others_exec | fs::perms::group_exec : fs::perms::none),
                         fs::perm_options::add);
    fs::permissions (path ("Nimbrel.vst3"), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions (path ("nimbrel-render"), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

    const auto run = runTool ({ "/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", path ("nimbrel-render"),
                                "--plugin", path ("Nimbrel.vst3"), path ("in.wav"), path ("drop/out.wav") });

    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_EQ (filesIn (path ("drop")), (std::set<std::string> { "out.wav" }));
    EXPECT_EQ (readWav (path ("drop/out.wav")).audio.numSamples(), 4000 + 4410);
}

// Every signal that would end a render is taken: the unfinished file goes
// and one line names the signal. The render is held while it writes.
TEST_F (RenderTest, EveryStopSignalRemovesTheUnfinishedFile)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100, 44100));

    for (const auto signalNumber : { SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPIPE })
    {
        const auto name = std::string ("SIG") + sigabbrev_np (signalNumber);
        HoldFolder holds;
        RenderHold writing (holds, "out.wav", "writing");
        const auto child = startTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "64", path ("in.wav"), path ("out.wav") },
                                      path ("errors"), holds.environment());

        const auto started = writing.reached() && filesInFolder().size() == 3;
        ::kill (child, signalNumber);
        int status = 0;
        ::waitpid (child, &status, 0);

        EXPECT_TRUE (started) << name;
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 128 + signalNumber) << name << ": status " << status;
        EXPECT_EQ (fileBytes (path ("errors")), "nimbrel-render: stopped by " + name + ": OUTPUT '" + path ("out.wav") + "' was not written\n");
        EXPECT_EQ (filesInFolder(), (std::set<std::string> { "errors", "in.wav" })) << name;
        ::unlink (path ("errors").c_str());
    }
}

// A limit on CPU time (ulimit -t) stops the render with SIGXCPU, which is
// taken as any stop is: here the limit is set where the render is held
// spinning (held_render.cpp), so that it falls mid-render on any machine.
TEST_F (RenderTest, CpuTimeLimitStopsTheRenderAndLeavesNothing)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100, 44100));
    HoldFolder holds;
    std::ofstream (holds.path + "/out.wav.writing") << "spin\n";

    const auto run = runTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "64", path ("in.wav"), path ("out.wav") },
                              holds.environment(), hangGuardSeconds);

    EXPECT_EQ (run.exitCode, 128 + SIGXCPU) << run.err;
    EXPECT_EQ (run.err, "nimbrel-render: stopped by SIGXCPU: OUTPUT '" + path ("out.wav") + "' was not written\n");
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav" }));
}

// Earlier versions left ".NAME_tempXXXX.EXT" when killed, unlocked: a run
// or a batch to that output names each such file, and keeps it. Others'
// files are not its business.
TEST_F (RenderTest, UnfinishedFilesOfEarlierVersionsAreNamedAndKept)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));
    const std::set<std::string> left { ".out_temp1f3a9c0e.wav", ".out_tempffffff852.wav" },
                                notOurs { ".out_tempxyz.wav", ".out_temp.wav", ".other_temp12.wav", ".out_temp12.flac", "out_temp12.wav" };

    for (const auto& names : { left, notOurs })
        for (const auto& name : names)
            std::ofstream (path (name)) << "partial";

    const auto run = render ({ path ("in.wav"), path ("out.wav") });
    EXPECT_EQ (run.exitCode, 0) << run.err;

    std::string expected;

    for (const auto& name : left)
        expected += "nimbrel-render: note: '" + path (name) + "' looks like an unfinished file that an earlier version left behind; "
                    "it is kept, as it cannot be told from one a render is still writing (remove it if none is)\n";

    EXPECT_EQ (run.err, expected);
    EXPECT_EQ (filesInFolder().size(), 2 + left.size() + notOurs.size());

    // A batch names them once, for all its files.
    ::mkdir (path ("wet").c_str(), 0755);
    std::ofstream (path ("wet/.in_temp2c.wav")) << "partial";
    const auto batch = render ({ "--output-dir", path ("wet"), path ("in.wav") });
    EXPECT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_NE (batch.err.find ("nimbrel-render: note: '" + path ("wet/.in_temp2c.wav") + "' looks like an unfinished file"), std::string::npos)
        << batch.err;
    EXPECT_EQ (filesIn (path ("wet")), (std::set<std::string> { ".in_temp2c.wav", "in.wav" }));
}

// A file size limit (ulimit -f, set in the child) fails the write that
// passes it, and so the render, in one line; nothing is left.
TEST_F (RenderTest, FileSizeLimitFailsTheRenderAndLeavesNothing)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100, 44100));
    const auto run = runTool ({ "/usr/bin/prlimit", "--fsize=32768", "--", buildpaths::render, "--plugin", buildpaths::bundle,
                                path ("in.wav"), path ("out.wav") });

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.err, "nimbrel-render: writing '" + path ("out.wav") + "' failed: File too large\n");
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav" }));
}

// SIGKILL cannot be taken, and leaves the unfinished file. The next run in
// that folder removes it and says so, but never the file of a render that is
// still writing: that one holds its file locked.
TEST_F (RenderTest, NextRunRemovesWhatAKilledRenderLeftButNotALiveRendersFile)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100, 44100));
    const auto heldRender = [this] (const std::string& output, const HoldFolder& holds) {
        return startTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "64", path ("in.wav"), path (output) },
                          {}, holds.environment());
    };

    // The live render first: it would remove the stale file itself otherwise.
    HoldFolder holds;
    RenderHold killedWriting (holds, "killed.wav", "writing"), liveWriting (holds, "live.wav", "writing");
    const auto live = heldRender ("live.wav", holds);
    ASSERT_TRUE (liveWriting.reached());
    const auto liveFiles = filesInFolder();
    ASSERT_EQ (liveFiles.size(), 2u);

    const auto killed = heldRender ("killed.wav", holds);
    ASSERT_TRUE (killedWriting.reached());
    ::kill (killed, SIGKILL);
    ::waitpid (killed, nullptr, 0);

    std::string stale;

    for (const auto& name : filesInFolder())
        if (liveFiles.count (name) == 0)
            stale = name;

    EXPECT_EQ (stale.rfind (".killed.wav.nimbrel-", 0), 0u) << stale;

    const auto next = render ({ path ("in.wav"), path ("next.wav") });
    EXPECT_EQ (next.exitCode, 0) << next.err;
    EXPECT_EQ (next.err, "nimbrel-render: removed '" + path (stale) + "', an unfinished file that a stopped render left behind\n");

    auto expected = liveFiles;
    expected.erase (stale);
    expected.insert ("next.wav");
    EXPECT_EQ (filesInFolder(), expected);

    liveWriting.release();
    int status = 0;
    ::waitpid (live, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << status;
    EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "live.wav", "next.wav" }));
}

// A stop that comes once the output is in place, while the run is still
// ending (the folder synced, the plug-in unloaded), is let go: the file is
// whole and the exit says it was rendered. The plug-in's own threads must not
// take the signal and end the run as if it had failed. The render is held
// just after the output is in place, and stopped there.
TEST_F (RenderTest, StopOnceTheOutputIsInPlaceIsLetGo)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 4000, 44100));

    for (const auto signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        ::unlink (path ("out.wav").c_str());
        HoldFolder holds;
        RenderHold inPlace (holds, "out.wav", "in-place");
        const auto child = startTool ({ buildpaths::heldRender, "--plugin", buildpaths::bundle, path ("in.wav"), path ("out.wav") },
                                      {}, holds.environment());

        EXPECT_TRUE (inPlace.reached()) << "signal " << signalNumber;
        ::kill (child, signalNumber);
        inPlace.release();

        int status = 0;
        ::waitpid (child, &status, 0);

        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "signal " << signalNumber << ": status " << status;
        EXPECT_EQ (readWav (path ("out.wav")).audio.numSamples(), 4000 + 4410);
        EXPECT_EQ (filesInFolder(), (std::set<std::string> { "in.wav", "out.wav" }));
    }
}

// Started under nohup, a render and a batch go on when the terminal closes:
// the hangup they were started with ignored stays ignored.
TEST_F (RenderTest, HangupIgnoredByNohupStaysIgnored)
{
    writeWav24 (path ("in.wav"), makeTestSignal (2, 44100 * 5, 44100));
    ::mkdir (path ("out").c_str(), 0755);
    const std::vector<std::string> render { "nohup", buildpaths::heldRender, "--plugin", buildpaths::bundle, "--block", "8", path ("in.wav") };

    for (const auto& [outputArguments, output] : { std::pair<std::vector<std::string>, std::string> { { path ("out.wav") }, path ("out.wav") },
                                                   { { "--output-dir", path ("out") }, path ("out/in.wav") } })
    {
        auto command = render;
        command.insert (command.end(), outputArguments.begin(), outputArguments.end());
        HoldFolder holds;
        RenderHold writing (holds, output.substr (output.rfind ('/') + 1), "writing");
        const auto child = startTool (command, {}, holds.environment());
        const auto outputFolder = output.substr (0, output.rfind ('/'));

        // While its temporary file is being written, the terminal closes.
        const auto names = writing.reached() ? filesIn (outputFolder) : std::set<std::string>();
        EXPECT_TRUE (std::any_of (names.begin(), names.end(), [] (const std::string& name) { return name[0] == '.'; })) << output;

        ::kill (child, SIGHUP);
        writing.release();
        int status = 0;
        ::waitpid (child, &status, 0);

        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << output << ": status " << status;
        EXPECT_EQ (readWav (output).audio.numSamples(), 44100 * 5 + 4410) << output;
    }
}

} // namespace
