#pragma once

namespace nimbrel::render
{

// nimbrel-render as a whole, from its command line to its exit status:
// --help and --version, a single render or a batch, and every failure as one
// line on stderr.
int runProgram (int argc, char* argv[]);

} // namespace nimbrel::render
