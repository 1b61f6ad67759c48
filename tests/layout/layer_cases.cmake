# The layer check's own cases: each a small tree, the one fault put into it,
# and the line the check must fail with ("" for a tree it must pass). Every
# tree has one row, src, laid out as tools/render is; a file is
# PATH=INCLUDE,INCLUDE... (no includes: PATH=).
set(layer_case_table "src: . | cli demo | run | settings | files")
set(layer_case_tree
    "main.cpp=cli/program.h"
    "cli/program.h=run/render.h"
    "cli/program.cpp=program.h,../settings/options.h,juce_core/juce_core.h"
    "demo/phrase.h=files/path.h"
    "run/render.h=settings/options.h,pluginterfaces/vst/vsttypes.h"
    "settings/options.h=files/path.h"
    "files/path.h=")

set(layer_cases clean upward upward_by_relative_path beside unnamed_folder folder_gone)

set(layer_case_clean_adds)
set(layer_case_clean_fault "")

set(layer_case_upward_adds "run/render.cpp=render.h,cli/program.h")
set(layer_case_upward_fault "src/run/render.cpp includes \"cli/program.h\": cli/ is above run/")

set(layer_case_upward_by_relative_path_adds "files/path.cpp=../settings/options.h")
set(layer_case_upward_by_relative_path_fault "src/files/path.cpp includes \"../settings/options.h\": settings/ is above files/")

set(layer_case_beside_adds "demo/phrase.cpp=phrase.h,cli/program.h")
set(layer_case_beside_fault "src/demo/phrase.cpp includes \"cli/program.h\": cli/ is beside demo/, in the same layer")

set(layer_case_unnamed_folder_adds "extra/tool.cpp=files/path.h")
set(layer_case_unnamed_folder_fault "src/extra/tool.cpp: extra/ is in no layer of src")

set(layer_case_folder_gone_adds)
set(layer_case_folder_gone_table "src: . | cli demo | run | batch | settings | files")
set(layer_case_folder_gone_fault "src's layers name batch/, which is not there")
