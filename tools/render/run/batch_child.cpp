#include "run/batch_child.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace nimbrel::render
{

void endWithTheBatchThatStartedThis()
{
    const auto* batch = std::getenv (batchParentVariable);

    if (batch == nullptr)
        return;

    const auto batchProcess = (pid_t) std::strtol (batch, nullptr, 10);
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);

    // The batch may have died before the tie was made, and this render been
    // handed on to another parent.
    if (::getppid() != batchProcess)
    {
        std::fputs ("nimbrel-render: the batch that started this render has ended; nothing was written\n", stderr);
        std::_Exit (128 + SIGTERM);
    }
}

bool isABatchRender()
{
    return std::getenv (batchParentVariable) != nullptr;
}

} // namespace nimbrel::render
