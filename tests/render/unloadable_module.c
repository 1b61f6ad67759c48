/* A module the loader refuses: it needs a variable that nothing defines,
   which even lazy binding must resolve when the module is loaded. Its
   bundle is made by the test that tries it (plugin_bundle_tests.cpp). */

extern int nimbrelNoSuchVariable;

int nimbrelReadTheMissingVariable (void);

int nimbrelReadTheMissingVariable (void)
{
    return nimbrelNoSuchVariable;
}
