/* See process_start_shim.h. The definitions live in the test executable, so
   the dynamic linker binds every call in the process to them first, the
   module's included. Each refuses, as a system out of processes would, and
   counts: no process is started, and the test process is never replaced. */

#define _GNU_SOURCE

#include "process_start_shim.h"

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static int refusedStarts;
static const char* firstCall = "";

int processStartShimRefusedStarts (void) { return __atomic_load_n (&refusedStarts, __ATOMIC_SEQ_CST); }
const char* processStartShimFirstCall (void) { return __atomic_load_n (&firstCall, __ATOMIC_SEQ_CST); }

static void refuse (const char* call)
{
    const char* none = "";
    __atomic_compare_exchange_n (&firstCall, &none, call, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    __atomic_add_fetch (&refusedStarts, 1, __ATOMIC_SEQ_CST);
}

pid_t fork (void)                 { refuse ("fork");  errno = EAGAIN; return -1; }
pid_t vfork (void)                { refuse ("vfork"); errno = EAGAIN; return -1; }

int posix_spawn (pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    (void) pid; (void) path; (void) actions; (void) attributes; (void) argv; (void) envp;
    refuse ("posix_spawn");
    return EAGAIN;
}

int posix_spawnp (pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                  const posix_spawnattr_t* attributes, char* const argv[], char* const envp[])
{
    (void) pid; (void) file; (void) actions; (void) attributes; (void) argv; (void) envp;
    refuse ("posix_spawnp");
    return EAGAIN;
}

int execve (const char* path, char* const argv[], char* const envp[])   { (void) path; (void) argv; (void) envp; refuse ("execve");  errno = EACCES; return -1; }
int execvpe (const char* file, char* const argv[], char* const envp[])  { (void) file; (void) argv; (void) envp; refuse ("execvpe"); errno = EACCES; return -1; }
int execv (const char* path, char* const argv[])                        { (void) path; (void) argv; refuse ("execv");  errno = EACCES; return -1; }
int execvp (const char* file, char* const argv[])                       { (void) file; (void) argv; refuse ("execvp"); errno = EACCES; return -1; }
int execl (const char* path, const char* argument, ...)                 { (void) path; (void) argument; refuse ("execl");  errno = EACCES; return -1; }
int execlp (const char* file, const char* argument, ...)                { (void) file; (void) argument; refuse ("execlp"); errno = EACCES; return -1; }
int execle (const char* path, const char* argument, ...)                { (void) path; (void) argument; refuse ("execle"); errno = EACCES; return -1; }
int fexecve (int fd, char* const argv[], char* const envp[])            { (void) fd; (void) argv; (void) envp; refuse ("fexecve"); errno = EACCES; return -1; }

int system (const char* command)  { (void) command; refuse ("system"); return -1; }
FILE* popen (const char* command, const char* mode) { (void) command; (void) mode; refuse ("popen"); errno = EAGAIN; return NULL; }
