# Sourced by the build and test scripts, from the checkout's root: what every
# preset build shares.
#   jobs            parallel compile and test jobs: NIMBREL_JOBS, or one per core
#   CCACHE_BASEDIR  the checkout, so that ccache (the presets' compiler
#                   launcher) shares objects between build folders and checkouts
#   CCACHE_SLOPPINESS  time_macros: JUCE 7's juce_core.cpp holds __DATE__ and
#                   __TIME__ (Time::getCompilationDate, which nothing calls), so
#                   without it every build compiled that module again; the
#                   release builds fix the time instead (scripts/release.sh)
jobs="${NIMBREL_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS=time_macros
