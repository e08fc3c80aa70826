# Shared helpers for every folder's CMakeLists.txt.
#
#   tollvane_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_PCH])
#       A static library whose headers are included as "folder/Header.h" from the repository root.
#   tollvane_tests(NAME <label> SOURCES ... [DEPS ...] [NO_PCH] [NO_TEST])
#       One GoogleTest executable for a folder, registered with CTest under the label <label> (with NO_TEST the
#       folder registers its own tests of it, as app/tests does by road).
#       It links the shared test main, which points HOME and the XDG folders at a fresh temporary
#       folder and runs with the offscreen Qt platform.
#   tollvane_link_allocator(<target>)
#       Links the program's allocator into an executable: the program's own and the tests of its giving back.
#   tollvane_fuzz(NAME <target> SOURCES ... DEPS ... CORPUS <folder> [DICT <file>] [RANDOM <n>] [LABEL <label>])
#       A fuzz entry and its CTest test (cmake/Fuzz.cmake).

include_guard(GLOBAL)

# The warnings every target of the project compiles with, in every folder, those added later included: set here
# for the whole tree rather than per target. Aggregates initialised with their trailing members left to their
# defaults are a house idiom (the test tables), so GCC's note about them is off.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Units name themselves relative to the source tree (__FILE__, as in test failures): a unity source includes each
# unit by its absolute path, which differs from clone to clone and would keep the compiler cache from sharing them.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
# Compiled resources in the oldest format, which stores no file times: a fresh clone's checkout times would make
# every resource unit new to the compiler cache.
set(CMAKE_AUTORCC_OPTIONS --format-version 1)
# A unity source includes the units, so GCC takes each unit's anonymous namespace for one in a header.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# The flags every test program compiles with, its precompiled header included.
function(_tollvane_test_flags target)
    # GCC 12 reports false stringop-overflow warnings on inlined vector copies in optimised test code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-stringop-overflow)
    endif()
    # Test code compiles a fifth faster unoptimised than at -O1 and runs as fast as it needs to; the code under test
    # keeps the build's own optimisation (-O1 in the sanitizer build, where -O0 code runs several times slower).
    target_compile_options(${target} PRIVATE -O0)
    # Unoptimised, a unit spends much of its time emitting its own copy of every inline function it uses from Qt,
    # GoogleTest and our headers: twice the units a batch compile in about two thirds of the time.
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
endfunction()

# One precompiled header for every target: most of a translation unit's time goes into parsing Qt and the
# standard library. Targets reuse it only where their flags match; GCC falls back to the plain headers otherwise.
option(TOLLVANE_PCH "Share one precompiled header across targets" ON)
if(TOLLVANE_PCH AND NOT TARGET tollvane_pch)
    # A committed unit, not one written at configure time: a rewritten file would rebuild the header each time.
    add_library(tollvane_pch STATIC "${CMAKE_CURRENT_LIST_DIR}/pch.cpp")
    set_target_properties(tollvane_pch PROPERTIES AUTOMOC OFF)
    target_link_libraries(tollvane_pch PUBLIC Qt6::Core)
    target_precompile_headers(tollvane_pch PRIVATE "${CMAKE_CURRENT_LIST_DIR}/pch.h")
endif()

# The test programs' own, built with their flags: GoogleTest and GoogleMock cost each test unit some two seconds more.
if(TOLLVANE_PCH AND TOLLVANE_BUILD_TESTS AND NOT TARGET tollvane_test_pch)
    find_package(GTest REQUIRED)
    add_library(tollvane_test_pch STATIC "${CMAKE_CURRENT_LIST_DIR}/pch.cpp")
    set_target_properties(tollvane_test_pch PROPERTIES AUTOMOC OFF)
    # Every test program links the shared test main, and so QtWidgets; not every one links QtTest, whose headers read
    # which Qt parts the unit links.
    target_link_libraries(tollvane_test_pch PUBLIC Qt6::Widgets GTest::gtest GTest::gmock)
    _tollvane_test_flags(tollvane_test_pch)
    target_precompile_headers(tollvane_test_pch PRIVATE "${CMAKE_CURRENT_LIST_DIR}/test_pch.h")
endif()

# Targets that reuse it also see QtCore, so a unit whose flags don't match still finds the headers it names.
# Plain C++ targets with their own instruction-set flags pass NO_PCH.
function(tollvane_use_pch target)
    if(TOLLVANE_PCH)
        target_precompile_headers(${target} REUSE_FROM tollvane_pch)
        target_link_libraries(${target} PRIVATE Qt6::Core)
    endif()
endfunction()

function(tollvane_library)
    cmake_parse_arguments(ARG "NO_PCH" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_NO_PCH)
        set_target_properties(${ARG_NAME} PROPERTIES TOLLVANE_NO_PCH ON)
    else()
        tollvane_use_pch(${ARG_NAME})
    endif()
endfunction()

function(tollvane_tests)
    cmake_parse_arguments(ARG "NO_PCH;NO_TEST" "NAME" "SOURCES;DEPS" ${ARGN})
    if(NOT TOLLVANE_BUILD_TESTS)
        return()
    endif()
    set(exe ${ARG_NAME}_tests)
    add_executable(${exe} ${ARG_SOURCES})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} tollvane_testing GTest::gtest GTest::gmock)
    _tollvane_test_flags(${exe})
    if(ARG_NO_PCH)
        set_target_properties(${exe} PROPERTIES TOLLVANE_NO_PCH ON)
    elseif(TOLLVANE_PCH)
        target_precompile_headers(${exe} REUSE_FROM tollvane_test_pch)
        target_link_libraries(${exe} PRIVATE Qt6::Core)
    endif()
    if(ARG_NO_TEST)
        return()
    endif()
    tollvane_test_run(NAME ${ARG_NAME} LABEL ${ARG_NAME} PROGRAM ${exe})
endfunction()
# One CTest test running a test program, with ARGS (a GoogleTest filter, say) after it; LABEL is the program's
# suite name, which the runs of one program share.
function(tollvane_test_run)
    cmake_parse_arguments(ARG "" "NAME;LABEL;PROGRAM;COST" "ARGS" ${ARGN})
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_PROGRAM} ${ARG_ARGS})
    # Under the address sanitizer a program runs several times slower (meetings_recorder takes some 1,100 s).
    set(timeout 600)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
        set(timeout 2400)
    endif()
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${timeout}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOLLVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(ARG_COST)
        set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
    endif()
endfunction()
# The allocator the program runs on: its own threads give freed pages back a few at a time, where the C library's
# trim held an arena's lock for as long as it walked a heap of gigabytes (foundation/FreedMemory.cpp). No code names
# it, so the linker is told to keep it, ahead of the C library, whose malloc it then stands in for. A sanitizer brings
# an allocator of its own, and keeps it.
function(tollvane_link_allocator target)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
        return()
    endif()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(TOLLVANE_JEMALLOC REQUIRED jemalloc)
    target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${TOLLVANE_JEMALLOC_LINK_LIBRARIES}
        -Wl,--pop-state)
endfunction()
# Units that define file-local helpers under the same names as a neighbour's, compiled on their own where the build
# batches units into unity sources (the ci preset). Renaming the helper is the other way out.
function(tollvane_compile_alone)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Called once every folder is added: each target declared without the helpers above (fixtures, test programs,
# folders added later) that compiles C++ against Qt reuses the shared precompiled header too. Those declared with
# NO_PCH, and those without Qt (plain C++ packages), keep out.
function(tollvane_share_pch_everywhere)
    if(NOT TOLLVANE_PCH)
        return()
    endif()
    _tollvane_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR target MATCHES "^tollvane_(test_)?pch$")
            continue()
        endif()
        get_target_property(skip ${target} TOLLVANE_NO_PCH)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(sources ${target} SOURCES)
        if(skip OR reused OR own OR NOT links MATCHES "Qt6::" OR NOT sources MATCHES "\\.cpp")
            continue()
        endif()
        target_precompile_headers(${target} REUSE_FROM tollvane_pch)
    endforeach()
endfunction()

# Called once every folder is added: a target none of whose units or their headers declares a Qt meta-object gets no
# moc step. Otherwise every such target still compiles an empty generated unit, with the precompiled header loaded,
# about a tenth of a cold build. The scan looks where moc does: the target's sources and the header beside each.
function(tollvane_moc_only_where_needed)
    _tollvane_collect_targets("${PROJECT_SOURCE_DIR}" targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(automoc ${target} AUTOMOC)
        get_target_property(sources ${target} SOURCES)
        get_target_property(dir ${target} SOURCE_DIR)
        if(NOT automoc OR NOT sources)
            continue()
        endif()
        set(needed OFF)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx|h|hpp)$")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" OUTPUT_VARIABLE path)
            cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
            foreach(file IN ITEMS "${path}" "${stem}.h" "${stem}.hpp" "${stem}_p.h")
                if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
                    file(STRINGS "${file}" hits REGEX "Q_(OBJECT|GADGET|NAMESPACE)" LIMIT_COUNT 1)
                    if(hits)
                        set(needed ON)
                        break()
                    endif()
                endif()
            endforeach()
            if(needed)
                break()
            endif()
        endforeach()
        if(NOT needed)
            set_target_properties(${target} PROPERTIES AUTOMOC OFF)
        endif()
    endforeach()
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/LayeringTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake")
