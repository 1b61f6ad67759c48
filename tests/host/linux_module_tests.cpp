// What only the Linux module shows a host: its exports, read from the ELF
// file. (The Windows module's exports, version resource and manifest are
// read from the DLL by tests/windows.)

#include "host_fixture.h"

namespace hosttest
{
namespace
{

TEST (HostModule, ExportsTheLinuxEntryPointsAndNothingOfItsOwn)
{
    const std::vector<std::string> expected { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    EXPECT_EQ (vst3host::exportedSymbols (moduleUnderTest().getLibraryPath()), expected);
}

} // namespace
} // namespace hosttest
