#pragma once

// Every way a program starts another process through the C library (fork,
// vfork, the posix_spawn and exec families, system, popen) refused in this
// process, and counted. The test executable that links process_start_shim.c
// must export its symbols (ENABLE_EXPORTS), so that the module's calls are
// bound to it; nothing it refuses is ever started.

#ifdef __cplusplus
extern "C" {
#endif

// How many starts were refused so far, and the name of the first call refused
// ("" while there is none).
int processStartShimRefusedStarts (void);
const char* processStartShimFirstCall (void);

#ifdef __cplusplus
}
#endif
