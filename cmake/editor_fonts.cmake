# The editor's text as it is meant to be seen, on any machine: a font folder
# in the build tree with only the faces of Debian's fonts-dejavu-core (which
# scripts/deps.sh installs), for the programs that measure or picture the
# editor's painting (tests/editor, the editor_png picture, the repaint
# benchmark).
#
# JUCE's default sans-serif on Linux is the first it finds of Verdana,
# Bitstream Vera Sans, Luxi Sans, Liberation Sans, DejaVu Sans and Sans, so a
# machine with fonts-liberation (which Wine recommends) would paint with
# Liberation Sans instead. JUCE reads its font folders from JUCE_FONT_PATH, or
# else from the <dir> entries of /etc/fonts/fonts.conf, never through
# fontconfig (FONTCONFIG_FILE has no effect): JUCE_FONT_PATH naming this
# folder is the environment those programs run in.

set(NIMBREL_EDITOR_FONT_SOURCE "/usr/share/fonts/truetype/dejavu" CACHE PATH
    "Where fonts-dejavu-core's faces are")
set(NIMBREL_EDITOR_FONT_DIR "${CMAKE_BINARY_DIR}/editor-fonts")

set(nimbrel_editor_font_faces
    DejaVuSans.ttf DejaVuSans-Bold.ttf
    DejaVuSansMono.ttf DejaVuSansMono-Bold.ttf
    DejaVuSerif.ttf DejaVuSerif-Bold.ttf)

file(REMOVE_RECURSE "${NIMBREL_EDITOR_FONT_DIR}")
foreach(face IN LISTS nimbrel_editor_font_faces)
    if(NOT EXISTS "${NIMBREL_EDITOR_FONT_SOURCE}/${face}")
        message(FATAL_ERROR "${NIMBREL_EDITOR_FONT_SOURCE}/${face} is missing: the editor's text is "
                            "painted in DejaVu Sans (scripts/deps.sh installs fonts-dejavu-core)")
    endif()
    file(COPY "${NIMBREL_EDITOR_FONT_SOURCE}/${face}" DESTINATION "${NIMBREL_EDITOR_FONT_DIR}")
endforeach()

# For set_tests_properties (... ENVIRONMENT ...) and `cmake -E env`.
set(NIMBREL_EDITOR_FONT_ENVIRONMENT "JUCE_FONT_PATH=${NIMBREL_EDITOR_FONT_DIR}")
