#pragma once

#include <string>

namespace nimbrel::render
{

// A file's name as the system takes it: the bytes the user gave, never
// re-encoded (a Latin-1 name from an old archive stays the file it names),
// and a relative name left relative, so that the system resolves it from the
// working folder however deep that folder lies. Every file the tool reads or
// writes is reached through one of these and the system's own calls; JUCE's
// File would make it absolute and its bytes UTF-8.
class FilePath
{
public:
    FilePath() = default;
    explicit FilePath (std::string bytes) : text (std::move (bytes)) {}

    const std::string& bytes() const noexcept { return text; }
    const char* c_str() const noexcept { return text.c_str(); }
    bool isEmpty() const noexcept { return text.empty(); }
    bool isAbsolute() const noexcept { return ! text.empty() && text.front() == '/'; }

    // The last name in the path, without trailing slashes: "b.wav" of "a/b.wav".
    std::string fileName() const;

    // The folder the last name is in, as a path: "a" of "a/b.wav", "." of
    // "b.wav", "/" of "/b.wav".
    FilePath parent() const;

    FilePath child (const std::string& name) const;

    // The file name's extension without its dot, and the name without it;
    // a name's leading dot starts no extension (".wav" has none).
    std::string extension() const;
    std::string nameWithoutExtension() const;

    bool operator== (const FilePath& other) const noexcept { return text == other.text; }
    bool operator!= (const FilePath& other) const noexcept { return text != other.text; }

private:
    std::string text;
};

// A file as messages name it: its path as it was given, quoted.
std::string pathOf (const FilePath& file);

} // namespace nimbrel::render
