#pragma once

// Where this build put the files its tests and benchmarks use. Each program
// defines the ones it uses, in a source generated for it by
// nimbrel_build_paths (cmake/build_paths.cmake), so that the build folder's
// paths are compiled into that one small object and nowhere else.

namespace buildpaths
{

extern const char* const bundle;               // the built Nimbrel.vst3
extern const char* const lv2Bundle;            // the built Nimbrel.lv2
extern const char* const lv2Presets;           // the LV2 factory presets' bundle this build wrote
extern const char* const render;               // nimbrel-render
extern const char* const heldRender;           // nimbrel-render with holds, for tests (tests/render/held_render.cpp)
extern const char* const demo;                 // nimbrel-demo
extern const char* const ioFaults;             // injected I/O errors, preloaded (tests/render/io_faults.c)
extern const char* const lockProbe;            // the temporary files' locks tried as a sweep would (tests/render/temporary_lock_probe.c)
extern const char* const stubModule;           // a module that ends the process loading it (tests/render/stub_module.c)
extern const char* const unloadableModule;     // a module the loader refuses (tests/render/unloadable_module.c)
extern const char* const stateFixtures;        // tests/state/fixtures
extern const char* const ardourSessionScript;  // tests/daw/ardour_session.lua
extern const char* const queueLogger;          // the module that logs the parameter changes Ardour sends (tests/daw/queue_logger.cpp)
extern const char* const editorFontDir;        // the editor's own font folder
extern const char* const factoryPresets;       // the factory presets this build wrote
extern const char* const makeFactoryPresets;   // the program that writes them
extern const char* const factoryPresetSums;    // tests/host/factory-presets.sha256
extern const char* const installPresets;       // scripts/install-presets.sh
extern const char* const installBuilt;         // scripts/install-built.sh
extern const char* const uninstall;            // scripts/uninstall.sh
extern const char* const build;                // this build's folder
extern const char* const noDisplayProbe;       // tests/host/no_display_probe
extern const char* const lateReleaseHost;      // tests/host/late_release_host

} // namespace buildpaths
