# Shared helpers for every folder's CMakeLists.txt.
#
#   tollvane_library(NAME <target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#       A static library whose headers are included as "folder/Header.h" from the repository root.
#   tollvane_tests(NAME <label> SOURCES ... [DEPS ...] [X11])
#       One GoogleTest executable for a folder, registered with CTest under the label <label>.
#       It links the shared test main, which points HOME and the XDG folders at a fresh temporary
#       folder and runs with the offscreen Qt platform.

include_guard(GLOBAL)

function(tollvane_library)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${ARG_NAME} STATIC ${ARG_SOURCES})
    target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    target_compile_options(${ARG_NAME} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

function(tollvane_tests)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
    if(NOT TOLLVANE_BUILD_TESTS)
        return()
    endif()
    set(exe ${ARG_NAME}_tests)
    add_executable(${exe} ${ARG_SOURCES})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} tollvane_testing GTest::gtest GTest::gmock)
    target_compile_options(${exe} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    add_test(NAME ${ARG_NAME} COMMAND ${exe})
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_NAME} TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOLLVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
