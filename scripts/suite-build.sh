# The suite's build folder build/, configured one way wherever it is made:
# scripts/test.sh, and the footprint step, which reads the stack and
# allocation figures from it before the suite has run. Sourced.
# Options set explicitly: the demonstration configures the same folder
# without tests. Warnings are errors here, as in every CI build.
configure_suite_build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMIDDLEWARE_BUILD_TESTS=ON -DMIDDLEWARE_BUILD_BENCH=ON -DMIDDLEWARE_BUILD_TOOLS=ON \
    -DMIDDLEWARE_WARNINGS_AS_ERRORS=ON >/dev/null
}
