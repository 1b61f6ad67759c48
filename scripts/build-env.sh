# Sourced by the build and test scripts, from the checkout's root: what every
# preset build shares.
#   jobs            parallel compile and test jobs: NIMBREL_JOBS, or one per core
#   CCACHE_BASEDIR  the checkout, so that ccache (the presets' compiler
#                   launcher) shares objects between build folders and checkouts
jobs="${NIMBREL_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"
