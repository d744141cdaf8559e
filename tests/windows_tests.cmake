# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# The 32-bit Windows program, cross-built from these same sources with the windows preset and
# run under Wine. Without the cross compiler or Wine the same tests are reported as skipped.

# How Wine's prefix is checked whole and made anew, with Wine stubbed: it needs no Wine.
add_test(NAME windows.prefix_made_whole COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix_test.py)
set_tests_properties(windows.prefix_made_whole PROPERTIES TIMEOUT 60)

find_program(MINGW_CXX i686-w64-mingw32-g++-win32)
find_program(MINGW_OBJDUMP i686-w64-mingw32-objdump)
find_program(WINE wine)
find_program(WINESERVER wineserver)

if(NOT MINGW_CXX OR NOT MINGW_OBJDUMP OR NOT WINE OR NOT WINESERVER)
    string(CONCAT missing "skipped: i686-w64-mingw32-g++-win32, i686-w64-mingw32-objdump or wine is not installed"
        " (sudo scripts/install-dependencies.sh --windows installs them)")
    add_skipped_tests("${missing}" windows.exact_output windows.inputs_ignored windows.output_errors
        windows.one_write_per_line windows.console windows.headers)
    return()
endif()

set(windows_build_dir ${CMAKE_BINARY_DIR}/windows)
add_preset_build(permlist_windows windows ${windows_build_dir})
set(windows_program ${windows_build_dir}/permlist.exe)

# Wine keeps its state out of the user's home. Its start, which checks that state whole and makes
# it anew when it is not, is a test of its own so that no other test's timeout pays for it.
# Wine's .NET and HTML engines, which this program never uses, are not installed into it.
set(wine_environment
    WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-prefix
    WINEARCH=win32
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)
add_test(NAME windows.wine_start
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.py --wine ${WINE} --wineserver ${WINESERVER}
        --log ${CMAKE_CURRENT_BINARY_DIR}/wine-start.log)
# Stopping a server that has already gone is no failure.
add_test(NAME windows.wine_stop COMMAND sh -c [["$0" --kill || true]] ${WINESERVER})
# Making a prefix and starting Wine in it takes about 20 s here, and several times that on a busy
# machine; starting it in a whole one, about 1 s.
set_tests_properties(windows.wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
set_tests_properties(windows.wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 30)
set_tests_properties(windows.wine_start windows.wine_stop PROPERTIES ENVIRONMENT "${wine_environment}")

set(windows_run --program ${windows_program} --line-end crlf --launcher ${WINE})
add_output_test(windows.exact_output ExactOutput ${windows_run})
add_output_test(windows.inputs_ignored InputsIgnored ${windows_run})
add_output_test(windows.output_errors OutputErrors ${windows_run})
add_output_test(windows.one_write_per_line OneWritePerLineUnderWine ${windows_run})
add_output_test(windows.console WindowsConsole ${windows_run})
# Above a run's bound under Wine (30 s) and a group's correct runs, each under a second.
set_tests_properties(windows.exact_output windows.inputs_ignored windows.output_errors
    windows.one_write_per_line windows.console PROPERTIES ENVIRONMENT "${wine_environment}" FIXTURES_REQUIRED wine TIMEOUT 90)

add_test(NAME windows.headers
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows_binary_test.py
        --objdump ${MINGW_OBJDUMP} --version ${PROJECT_VERSION} ${windows_program})
set_tests_properties(windows.headers PROPERTIES TIMEOUT 30)
