/*
 * Splits and joins paths purely as text, without asking the system whether anything exists.
 * Trailing slashes are dropped before a path is split, so "a/b/" and "a/b" give the same name and
 * parent.
 */
#include "files/file_path.h"

#include "messages/quoting.h"

namespace nimbrel::render
{

namespace
{

// The path without the slashes that end it, "/" kept whole.
std::string withoutTrailingSlashes (const std::string& text)
{
    // A text of slashes alone, such as "//", becomes "/", and an empty one stays empty.
    auto end = text.find_last_not_of ('/');
    return end == std::string::npos ? text.substr (0, 1) : text.substr (0, end + 1);
}

// Where the file name's extension starts (its dot), or npos.
size_t extensionDot (const std::string& name)
{
    const auto dot = name.rfind ('.');
    return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

} // namespace

std::string FilePath::fileName() const
{
    const auto path = withoutTrailingSlashes (text);
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path == "/" ? std::string() : path.substr (slash + 1);
}

FilePath FilePath::parent() const
{
    const auto path = withoutTrailingSlashes (text);
    const auto slash = path.rfind ('/');

    if (slash == std::string::npos)
        return FilePath (".");

    // Doubled slashes go too: "a//b.wav" is cut to "a/", then to "a". For "/b.wav" nothing is left
    // before the slash, which means the root.
    const auto folder = withoutTrailingSlashes (path.substr (0, slash));
    return FilePath (folder.empty() ? "/" : folder);
}

FilePath FilePath::child (const std::string& name) const
{
    return FilePath (text.empty() || text.back() == '/' ? text + name : text + "/" + name);
}

std::string FilePath::extension() const
{
    const auto name = fileName();
    const auto dot = extensionDot (name);
    return dot == std::string::npos ? std::string() : name.substr (dot + 1);
}

std::string FilePath::nameWithoutExtension() const
{
    const auto name = fileName();
    // Without an extension the dot is npos, and substr then keeps the whole name.
    return name.substr (0, extensionDot (name));
}

std::string pathOf (const FilePath& file)
{
    return quoted (file.bytes());
}

} // namespace nimbrel::render
