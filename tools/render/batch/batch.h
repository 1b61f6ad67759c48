#pragma once

#include "settings/render_options.h"

#include <string>
#include <vector>

namespace nimbrel::render
{

// A batch renders each file in a process of its own: this program run on one
// INPUT and its OUTPUT with the batch's options. So every output is made by
// exactly the single-file render, whatever the number of jobs, and a file
// that crashes the plug-in is one failed file, not a failed batch.
struct BatchFile
{
    FilePath input, output;
    double seconds = 0.0;  // of the input, from its header
    std::string failure;   // known before rendering: the file is not rendered
    bool skipped = false;
};

// Every INPUT with its output in DIR, each checked on its own: a failure
// known before rendering (a FIFO, a format that cannot hold the depth) is
// that file's, an output that exists without --force is skipped. A
// RenderError for what fails the whole batch (DIR itself, an output that is
// an input or another file's output).
std::vector<BatchFile> planBatch (const RenderOptions& options);

// The CPUs this process may run on, as nproc counts them.
int usableCpus();

// Files rendered at once: as asked, or one per CPU this process may run on,
// but never more than the files there are to render, nor than maxJobs.
int batchJobs (int asked, const std::vector<BatchFile>& files);

// The batch, from the plug-in's check to the summary; the exit status.
int runBatch (const RenderOptions& options);

} // namespace nimbrel::render
