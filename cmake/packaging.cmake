# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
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
    if(PERMLIST_LINK_MAP)
        # What windres's preprocessor read, beside the resource object, as the compiler's beside each of its own.
        string(APPEND CMAKE_RC_COMPILE_OBJECT " --preprocessor-arg=-MD --preprocessor-arg=-MF<OBJECT>.d")
    endif()
    configure_file(packaging/version.rc.in version.rc @ONLY)
    target_sources(permlist PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version.rc)

    install(TARGETS permlist RUNTIME DESTINATION .)
    # Windows users read them in Notepad, so their lines end as Windows text does.
    configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
    # The notices of the code linked into the program, which the release writes from the
    # link map once the program is built.
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt DESTINATION . OPTIONAL)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    include(CPack)
    return()
endif()

install(TARGETS permlist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and Debian's changelogs are installed compressed; -n keeps the name and the time
# out of the file.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(install_compressed target source destination)
    get_filename_component(name ${source} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${compressed}
        DEPENDS ${source}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${destination})
endfunction()

install_compressed(man_page ${PROJECT_SOURCE_DIR}/doc/permlist.1 ${CMAKE_INSTALL_MANDIR}/man1)

if(PERMLIST_DEBIAN_PACKAGE)
    # Debian keeps a package's licence and history in its documentation folder, by these names.
    string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    # The changelog's entry is the version's section of NEWS.md, its items as Debian writes them.
    file(READ NEWS.md news)
    set(heading "\n## ${PROJECT_VERSION}\n")
    string(FIND "${news}" "${heading}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "NEWS.md has no section for version ${PROJECT_VERSION}")
    endif()
    string(LENGTH "${heading}" heading_length)
    math(EXPR start "${start} + ${heading_length}")
    string(SUBSTRING "${news}" ${start} -1 notes)
    string(FIND "${notes}" "\n## " next)
    if(NOT next EQUAL -1)
        string(SUBSTRING "${notes}" 0 ${next} notes)
    endif()
    string(STRIP "${notes}" notes)
    string(REGEX REPLACE "(^|\n)- " "\\1  * " notes "${notes}")
    string(REGEX REPLACE "\n  ([^ *])" "\n    \\1" debian_changelog_notes "${notes}")
    configure_file(packaging/debian-changelog.in changelog @ONLY)
    set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
    # The copyright file in Debian's machine-readable format, with the licence's own text.
    file(READ LICENSE licence)
    string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
    set(debian_copyright_holders ${CMAKE_MATCH_1})
    string(REGEX REPLACE "\n+$" "" licence "${licence}")
    string(REPLACE "\n\n" "\n.\n" licence "${licence}")
    string(REPLACE "\n" "\n " debian_licence_text " ${licence}")
    configure_file(packaging/debian-copyright.in copyright @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${doc_dir})
    install_compressed(debian_changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog ${doc_dir})

    if(CMAKE_CROSSCOMPILING)
        # dpkg would name this machine's architecture; the package is for the CPU it was built for.
        if(NOT PERMLIST_DEBIAN_ARCHITECTURE)
            message(FATAL_ERROR "PERMLIST_DEBIAN_ARCHITECTURE names no Debian architecture for ${PERMLIST_TARGET}")
        endif()
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${PERMLIST_DEBIAN_ARCHITECTURE})
    endif()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    include(CPack)
endif()
