// A batch's default number of jobs is one per CPU the process may run on
// (taskset, a cpuset), as nproc counts them, not one per CPU online.

#include "batch/batch.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace
{

using namespace nimbrel::render;

TEST (BatchJobs, DefaultIsTheCpusThisProcessMayUse)
{
    cpu_set_t all;
    ASSERT_EQ (::sched_getaffinity (0, sizeof (all), &all), 0);
    const std::vector<BatchFile> files (100);

    EXPECT_EQ (usableCpus(), CPU_COUNT (&all));
    EXPECT_EQ (batchJobs (0, files), std::min (CPU_COUNT (&all), maxJobs));

    // Narrowed to one CPU (this thread's affinity, which the call reads).
    size_t first = 0;

    while (! CPU_ISSET (first, &all))
        ++first;

    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (first, &one);
    ASSERT_EQ (::sched_setaffinity (0, sizeof (one), &one), 0);
    const auto narrowed = batchJobs (0, files);
    const auto asked = batchJobs (3, files);
    ::sched_setaffinity (0, sizeof (all), &all);

    EXPECT_EQ (narrowed, 1);
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (batchJobs (0, std::vector<BatchFile> (1)), 1);
}

} // namespace
