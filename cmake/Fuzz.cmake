# Fuzz entries: one LLVMFuzzerTestOneInput each, with a seed corpus (and optionally a dictionary) beside it.
#
#   tollvane_fuzz(NAME <target> SOURCES ... DEPS ... CORPUS <folder> [DICT <file>] [RANDOM <n>] [LABEL <label>]
#                 [MAX_LEN <bytes>])
#
# MAX_LEN bounds libFuzzer's inputs, for an entry whose cost and coverage bookkeeping grow with the input's length
# (the replay runs its corpus whole).
# In the fuzz preset (clang, TOLLVANE_FUZZ=ON) every unit is compiled with -fsanitize=fuzzer-no-link, so the
# libraries under test carry coverage, and the entry links libFuzzer (-fsanitize=fuzzer); `tollvane_fuzzers` builds
# them all, and each is a CTest test that runs its corpus once. Elsewhere (GCC has no libFuzzer) the entry links a
# replay driver, and its test runs the corpus, then RANDOM generated and mutated inputs from a fixed seed.
include_guard(GLOBAL)

option(TOLLVANE_FUZZ "Build the fuzz entries with libFuzzer (clang, the fuzz preset)" OFF)

# The invariant check every entry links, in both builds.
if(TOLLVANE_FUZZ OR TOLLVANE_BUILD_TESTS)
    add_library(tollvane_fuzz_check STATIC "${PROJECT_SOURCE_DIR}/testing/fuzz/FuzzCheck.cpp")
    target_include_directories(tollvane_fuzz_check PUBLIC "${PROJECT_SOURCE_DIR}")
    set_target_properties(tollvane_fuzz_check PROPERTIES AUTOMOC OFF)
endif()

if(TOLLVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TOLLVANE_FUZZ needs clang: libFuzzer is clang's")
    endif()
    add_custom_target(tollvane_fuzzers)
elseif(TOLLVANE_BUILD_TESTS)
    add_library(tollvane_fuzz_replay STATIC "${PROJECT_SOURCE_DIR}/testing/fuzz/FuzzReplayMain.cpp")
    set_target_properties(tollvane_fuzz_replay PROPERTIES AUTOMOC OFF)
endif()

function(tollvane_fuzz)
    cmake_parse_arguments(ARG "" "NAME;CORPUS;DICT;RANDOM;LABEL;MAX_LEN" "SOURCES;DEPS" ${ARGN})
    if(NOT TOLLVANE_FUZZ AND NOT TOLLVANE_BUILD_TESTS)
        return()
    endif()
    if(NOT ARG_RANDOM)
        set(ARG_RANDOM 2000)
    endif()
    if(NOT ARG_LABEL)
        set(ARG_LABEL fuzz)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_DEPS} tollvane_fuzz_check)
    tollvane_use_pch(${ARG_NAME})
    set(entry_args "")
    if(TOLLVANE_FUZZ)
        target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
        add_dependencies(tollvane_fuzzers ${ARG_NAME})
        if(ARG_DICT)
            set(entry_args "-dict=${ARG_DICT}")
        endif()
        if(ARG_MAX_LEN)
            list(APPEND entry_args "-max_len=${ARG_MAX_LEN}")
        endif()
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} -runs=0 ${entry_args} "${ARG_CORPUS}")
    else()
        target_link_libraries(${ARG_NAME} PRIVATE tollvane_fuzz_replay)
        if(ARG_DICT)
            set(entry_args --dict "${ARG_DICT}")
        endif()
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --random ${ARG_RANDOM} ${entry_args} "${ARG_CORPUS}")
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABEL};fuzz" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
