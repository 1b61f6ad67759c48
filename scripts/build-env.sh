# Sourced by the build and test scripts, from the checkout's root: what every
# preset build shares.
#   jobs            parallel compile and test jobs: NIMBREL_JOBS, or one per core
#   CCACHE_BASEDIR  the checkout, so that ccache (the presets' compiler
#                   launcher) shares objects between build folders and checkouts
#   lv2_test_packages  what the LV2 tests run: lilv's lv2info, lv2_validate
#                   (lv2-dev) with sordi's sord_validate, and jalv.gtk3 on a
#                   JACK server of the test's own (jackd2)
#   render_test_packages  what the renderer's tests run beside it: SoX, which
#                   reads back and writes the tags of the metadata tests' files
jobs="${NIMBREL_JOBS:-$(nproc)}"
lv2_test_packages=(lilv-utils lv2-dev sordi jalv jackd2)
render_test_packages=(sox)
export CCACHE_BASEDIR="$PWD"
