# What `cmake --install` puts where, and the packages cpack makes of it.
set(CPACK_PACKAGE_VENDOR "The permlist authors")
set(CPACK_PACKAGE_CONTACT "The permlist authors <permlist@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list the permutations of 0, 1, 2, 3 in lexicographic order")
set(CPACK_PACKAGE_DESCRIPTION [[
permlist writes every ordering of the numbers 0, 1, 2 and 3 in ascending
lexicographic order, one per line with a comma after each value, and then
one sentence in Korean in code page 949. It is a small worked example of the
in-place successor step that std::next_permutation also takes.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories in a package are readable by all, whatever the umask of whoever made it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
    enable_language(RC)
    configure_file(packaging/version.rc.in version.rc @ONLY)
    target_sources(permlist PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version.rc)

    install(TARGETS permlist RUNTIME DESTINATION .)
    # Windows users read them in Notepad, so their lines end as Windows text does.
    configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(CPack)
    return()
endif()

install(TARGETS permlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed; -n keeps the name and the time out of the file.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/permlist.1.gz)
add_custom_command(OUTPUT ${man_page}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/doc/permlist.1 > ${man_page}
    DEPENDS doc/permlist.1
    VERBATIM)
add_custom_target(man_page ALL DEPENDS ${man_page})
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(PERMLIST_DEBIAN_PACKAGE)
    # Debian keeps a package's licence and history in its documentation folder, by these names.
    string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    configure_file(packaging/debian-changelog.in changelog @ONLY)
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${changelog}
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog
        VERBATIM)
    add_custom_target(debian_changelog ALL DEPENDS ${changelog})
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
    install(FILES LICENSE DESTINATION ${doc_dir} RENAME copyright)
    install(FILES ${changelog} DESTINATION ${doc_dir})

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    include(CPack)
endif()
