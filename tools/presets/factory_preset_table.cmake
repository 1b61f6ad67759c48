# nimbrel_factory_preset_table: the factory presets' table (factory_presets.h),
# for the programs that write the presets and the tests that check what they
# wrote. Included by this folder's CMakeLists.txt and by the release checks,
# a build of their own.
add_library(nimbrel_factory_preset_table INTERFACE)
target_include_directories(nimbrel_factory_preset_table INTERFACE ${CMAKE_CURRENT_LIST_DIR})
