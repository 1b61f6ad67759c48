/* A module that ends the process that loads it, before it offers anything:
   with exit(0), or, when NIMBREL_STUB_MODULE_CRASHES is set, with a crash.
   Its bundle is made by the test that loads it (plugin_bundle_tests.cpp). */

#include <signal.h>
#include <stdlib.h>

__attribute__ ((constructor)) static void endTheProcess (void)
{
    if (getenv ("NIMBREL_STUB_MODULE_CRASHES") != NULL)
        raise (SIGSEGV);

    exit (0);
}
