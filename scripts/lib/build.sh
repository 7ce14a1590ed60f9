# Configures and builds a preset; sourced by the scripts.
#
# With KVR_BUILD_LOG_DIR set, the output of the build goes to a log there and only its end is
# shown if the build fails, which keeps a run of several builds readable.

build_preset() {
    local preset=$1
    if [ -z "${KVR_BUILD_LOG_DIR:-}" ]; then
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset"
        return
    fi
    mkdir -p "$KVR_BUILD_LOG_DIR"
    local log="$KVR_BUILD_LOG_DIR/$preset.log"
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset"; } >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "build of preset '$preset' failed; whole output in $log"
        return 1
    fi
    echo "built preset '$preset' (output in $log)"
}

# Runs a preset's tests, each area's program in parallel with the others.
test_preset() {
    ctest --preset "$1" -j "$(nproc)"
}
