# Options shared by everything this project compiles. They are attached to an
# interface target that is linked PRIVATE, so none of them reach our users.

add_library(kvr_build_options INTERFACE)

target_compile_options(kvr_build_options INTERFACE
    -Wall -Wextra -Werror
    -ffp-contract=off
    -fno-math-errno
    # Error lines name sources relative to the build folder's sibling, "../sdk/src/...".
    -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=../
)

# Optimized builds take the loop optimizations of -O3; none of them reorders floating-point
# arithmetic, so results stay those of -O2. Calls inside the library bind locally (the link asks
# for it with -Bsymbolic-functions), so the compiler may inline and specialise them.
target_compile_options(kvr_build_options INTERFACE $<$<CONFIG:Release,RelWithDebInfo>:-O3>)
if(NOT WIN32)
    target_compile_options(kvr_build_options INTERFACE -fno-semantic-interposition)
endif()

# SSE2 arithmetic everywhere: on 32-bit x86 the default would be the x87 unit.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(kvr_build_options INTERFACE -msse2 -mfpmath=sse)
    if(WIN32)
        target_compile_options(kvr_build_options INTERFACE -mstackrealign)
    endif()
endif()

if(KVR_SANITIZE)
    target_compile_options(kvr_build_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(kvr_build_options INTERFACE -fsanitize=address,undefined)
endif()

if(KVR_COVERAGE)
    target_compile_options(kvr_build_options INTERFACE --coverage)
    target_link_options(kvr_build_options INTERFACE --coverage)
endif()

# The fuzzing build: clang's coverage hooks in everything, so that the fuzzers see the paths
# that their inputs take through the library.
if(KVR_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "The fuzzers need clang (the fuzz preset selects it)")
    endif()
    target_compile_options(kvr_build_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
