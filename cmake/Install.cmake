# `cmake --install build/<preset> --prefix <dir>` places the program, its desktop entry, its icon and a fetched
# voice model.
include(GNUInstallDirs)
install(TARGETS tollvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/resources/tollvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/resources/app/QuonGlyph.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME tollvane.svg)
# The voice-activity model, when it was fetched into the build (TOLLVANE_MODELS_DIR=<build>/models
# scripts/fetch-vad-model.sh) and is whole: into share/tollvane/models/vad/ of the prefix, where the program
# installed beside it looks.
get_property(vad_sha256 GLOBAL PROPERTY TOLLVANE_VAD_SHA256)
install(CODE "
    set(model \"${CMAKE_BINARY_DIR}/models/vad/silero_vad_v5.onnx\")
    if(EXISTS \"\${model}\")
        file(SHA256 \"\${model}\" digest)
        if(digest STREQUAL \"${vad_sha256}\")
            file(INSTALL \"\${model}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/tollvane/models/vad\")
        else()
            message(WARNING \"\${model} is not the pinned voice-activity model; not installed\")
        endif()
    endif()")

if(TOLLVANE_BUILD_TESTS)
    add_test(NAME install COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DPREFIX=${CMAKE_BINARY_DIR}/install-test -P ${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake)
    add_test(NAME command_line COMMAND ${PROJECT_SOURCE_DIR}/scripts/tests/command-line-test.sh $<TARGET_FILE:tollvane>)
    # After the test command's own install run, a second run must find nothing to install.
    add_test(NAME install_deps COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh --check)
    set_tests_properties(install command_line install_deps PROPERTIES LABELS shell TIMEOUT 120)
endif()
