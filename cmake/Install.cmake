# `cmake --install build/<preset> --prefix <dir>` places the program, its desktop entry and its icon.
include(GNUInstallDirs)
install(TARGETS tollvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES app/resources/tollvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES app/resources/app/QuonGlyph.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME tollvane.svg)

if(TOLLVANE_BUILD_TESTS)
    add_test(NAME install COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR}
        -DPREFIX=${CMAKE_BINARY_DIR}/install-test -P ${PROJECT_SOURCE_DIR}/cmake/InstallCheck.cmake)
    add_test(NAME command_line COMMAND ${PROJECT_SOURCE_DIR}/scripts/tests/command-line-test.sh $<TARGET_FILE:tollvane>)
    # After the test command's own install run, a second run must find nothing to install.
    add_test(NAME install_deps COMMAND ${PROJECT_SOURCE_DIR}/scripts/install-deps.sh --check)
    set_tests_properties(install command_line install_deps PROPERTIES LABELS shell TIMEOUT 120)
endif()
