# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# The learner's page, built from these same sources with the web preset and tested in Debian's
# chromium-headless-shell, Chromium's engine without its windows, driven by Playwright at the
# versions package-lock.json pins, which the set-up fetched from the npm registry: the tests need
# no network. Without the WebAssembly compilers, llvm-dwarfdump, the browser, node, npm or those
# packages the same tests are reported as skipped. (Chromium itself, in its headless mode, drew a
# window and its toolbar for each page: three times the processor time.)
set(PERMLIST_CHROMIUM "" CACHE FILEPATH "The chromium to test the page in (default: chromium-headless-shell on PATH)")

# How the page is put together needs Python alone, so it runs wherever the tests do.
add_test(NAME web.page_assembly COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_page_assembly_test.py)
set_tests_properties(web.page_assembly PROPERTIES TIMEOUT 60)

set(web_test_groups offline worked-example trace trace-other-starts address languages layout edges consistency
    controls keyboard accessibility practice start screenshots-en screenshots-ko execution)
set(web_tests web.packages web.program_output web.browser web.browser_stop web.browser_server web.step_returns
    web.transform_cache web.module_links web.step_variants)
foreach(group IN LISTS web_test_groups)
    list(APPEND web_tests web.${group})
endforeach()

find_program(WASM_CXX clang++-19)
find_program(WASM_LD wasm-ld-19)
find_program(WASM_DWARFDUMP llvm-dwarfdump-19)
find_path(WASM_LIBCXX_INCLUDE cstdint PATHS /usr/include/wasm32-wasi/c++/v1 NO_DEFAULT_PATH)
find_path(WASM_LIBC_INCLUDE stdint.h PATHS /usr/include/wasm32-wasi NO_DEFAULT_PATH)
find_file(WASM_BUILTINS libclang_rt.builtins-wasm32.a PATHS /usr/lib/llvm-19/lib/clang/19/lib/wasi NO_DEFAULT_PATH)
if(PERMLIST_CHROMIUM)
    if(EXISTS ${PERMLIST_CHROMIUM})
        set(web_chromium ${PERMLIST_CHROMIUM})
    endif()
else()
    find_program(CHROMIUM_HEADLESS_SHELL chromium-headless-shell)
    set(web_chromium ${CHROMIUM_HEADLESS_SHELL})
endif()
find_program(NODE node)
find_program(NPM npm)
# Where the set-up left the page's test packages, as the delivery's model names the folder.
execute_process(COMMAND ${Python3_EXECUTABLE} -m delivery web-test-packages WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE web_packages OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(web_packages_in_place "")
if(EXISTS ${web_packages}/_cacache AND EXISTS ${web_packages}/package-lock.json)
    file(SHA256 ${web_packages}/package-lock.json fetched_lock)
    file(SHA256 ${CMAKE_CURRENT_SOURCE_DIR}/web/package-lock.json pinned_lock)
    if(fetched_lock STREQUAL pinned_lock)
        set(web_packages_in_place ${web_packages})
    endif()
endif()
# How those packages reach the tests with no network, and the tests skipped without them: Python,
# npm and the set-up's cache alone (it skips what needs the cache where the set-up has not run).
add_test(NAME web.packages_offline
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_packages_test.py ${web_packages})
set_tests_properties(web.packages_offline PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
# Each as VARIABLE=what is missing without it.
set(absent "")
foreach(requirement IN ITEMS "WASM_CXX=clang-19" "WASM_LD=lld-19" "WASM_DWARFDUMP=llvm-19" "WASM_LIBC_INCLUDE=wasi-libc"
        "WASM_LIBCXX_INCLUDE=libc++-19-dev-wasm32" "WASM_BUILTINS=libclang-rt-19-dev-wasm32"
        "web_chromium=chromium-headless-shell" "NODE=node" "NPM=npm"
        "web_packages_in_place=Playwright and axe-core as package-lock.json pins them")
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${requirement}")
    if(NOT ${CMAKE_MATCH_1})
        list(APPEND absent ${CMAKE_MATCH_2})
    endif()
endforeach()
set(web_missing "")
if(absent)
    list(JOIN absent ", " absent)
    set(web_missing "skipped: not installed: ${absent} (sudo scripts/install-dependencies.sh --web installs them)")
endif()

if(web_missing)
    add_skipped_tests("${web_missing}" ${web_tests})
    return()
endif()

set(web_build_dir ${CMAKE_BINARY_DIR}/web)
add_preset_build(permlist_web web ${web_build_dir})

# Playwright and axe-core go into the build folder from the set-up's npm cache, npm offline, each
# file checked against the lock's hash; chromium's settings stay there too, out of the source tree
# and the user's home.
set(web_dir ${CMAKE_CURRENT_BINARY_DIR}/web)
foreach(file IN ITEMS package.json package-lock.json playwright.config.js step_check.js browser_server.js)
    configure_file(web/${file} ${web_dir}/${file} COPYONLY)
endforeach()
# What each group's Playwright starts as its chromium, run by the node found here.
configure_file(web/browser_pipe.js ${web_dir}/browser_pipe.js @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(web/page.test.js ${web_dir}/suite/page.test.js COPYONLY)
set(web_environment
    npm_config_update_notifier=false
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
    PLAYWRIGHT_BROWSERS_PATH=${web_dir}/no-browsers
    XDG_CONFIG_HOME=${web_dir}/home/config
    XDG_CACHE_HOME=${web_dir}/home/cache)
# npm offline answers in a second; its own bound (30 s) ends one that waits on anything.
add_test(NAME web.packages
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web/install_packages.py ${web_dir} ${web_packages}
    WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.packages PROPERTIES FIXTURES_SETUP web_packages ENVIRONMENT "${web_environment}"
    TIMEOUT 45)

# What the program writes, kept once by a run bounded as every native run of the tests is: a
# program that hangs or runs away fails here in seconds, and the groups that need it do not run.
add_test(NAME web.program_output
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/program_runs.py --keep-output $<TARGET_FILE:permlist>
        ${web_dir}/program-output)
set_tests_properties(web.program_output PROPERTIES FIXTURES_SETUP web_program_output TIMEOUT 30)

set(web_browser_environment
    ${web_environment}
    PERMLIST_PAGE=${web_build_dir}/permlist-${PROJECT_VERSION}.html
    PERMLIST_CHROMIUM=${web_chromium})

# One chromium for all the groups, which each one's Playwright reaches through a pipe: started once,
# not once a group. It ends itself when the ctest that started it ends, whether or not
# web.browser_stop ran.
set(web_browser_dir ${web_dir}/browser)
set(web_shared_environment ${web_browser_environment} PERMLIST_BROWSER_ENDPOINT=${web_browser_dir}/endpoint)
add_test(NAME web.browser COMMAND ${NODE} ${web_dir}/browser_server.js start ${web_browser_dir}
    WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.browser PROPERTIES FIXTURES_SETUP web_browser FIXTURES_REQUIRED web_packages
    TIMEOUT 90 ENVIRONMENT "${web_shared_environment}")
add_test(NAME web.browser_stop COMMAND ${NODE} ${web_dir}/browser_server.js stop ${web_browser_dir}
    WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.browser_stop PROPERTIES FIXTURES_CLEANUP web_browser TIMEOUT 30)
# That browser in a folder of its own: only its user reaches it; each group's session is its own;
# stopped, left by its ctest, crashed and hung, it leaves no process behind, and a group on it
# fails in seconds.
add_test(NAME web.browser_server COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_browser_test.py ${web_dir})
set_tests_properties(web.browser_server PROPERTIES FIXTURES_REQUIRED web_packages TIMEOUT 180
    ENVIRONMENT "${web_browser_environment}")

# The page loaded once for each start the tests use, in the chromium they run: a step that never
# returns fails here within seconds, and the groups do not run. Its loads are bounded at 10 s each.
add_test(NAME web.step_returns COMMAND ${NODE} ${web_dir}/step_check.js WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.step_returns PROPERTIES FIXTURES_SETUP web_step_returns
    FIXTURES_REQUIRED "web_packages;web_browser" TIMEOUT 120 ENVIRONMENT "${web_shared_environment}")

# Playwright's cache of the test files as it transforms them to run, made once for every group:
# each group's runner transformed them anew, a second of processor time each in a new build folder.
# It is written in place, and groups running at once that wrote it read it half-written: here it is
# written whole before they start, and they only read it. (Not TMPDIR: chromium's socket there
# would take a path too long for a socket in a deep build folder.)
set(web_transform_cache ${web_dir}/transform-cache)
add_test(NAME web.transform_cache
    COMMAND ${NODE} ${web_dir}/node_modules/@playwright/test/cli.js test --config ${web_dir}/playwright.config.js --list
    WORKING_DIRECTORY ${web_dir})
set_tests_properties(web.transform_cache PROPERTIES FIXTURES_SETUP web_transform_cache FIXTURES_REQUIRED web_packages
    TIMEOUT 120 ENVIRONMENT "${web_browser_environment};PERMLIST_RESULTS=${web_dir}/results/list;PWTEST_CACHE_DIR=${web_transform_cache}")

set(web_screenshots ${web_dir}/screenshots)
foreach(group IN LISTS web_test_groups)
    add_test(NAME web.${group}
        COMMAND ${NODE} ${web_dir}/node_modules/@playwright/test/cli.js test
            --config ${web_dir}/playwright.config.js --grep "@${group}(?![-\\w])"
        WORKING_DIRECTORY ${web_dir})
    # Each group takes seconds here and up to five minutes on two cores running all of CI;
    # Playwright's own time-outs end a page that hangs well before this.
    set_tests_properties(web.${group} PROPERTIES
        FIXTURES_REQUIRED "web_packages;web_program_output;web_browser;web_step_returns;web_transform_cache"
        TIMEOUT 900 ENVIRONMENT "${web_shared_environment};PERMLIST_PROGRAM_OUTPUT=${web_dir}/program-output;PERMLIST_SCREENSHOTS=${web_screenshots};PERMLIST_RESULTS=${web_dir}/results/${group};PWTEST_CACHE_DIR=${web_transform_cache}")
endforeach()

# The README's pictures of the page are the desktop screenshots that web.screenshots takes.
add_custom_target(page_screenshot
    COMMAND ${CMAKE_COMMAND} -E copy ${web_screenshots}/page-en-1280x800.png ${PROJECT_SOURCE_DIR}/doc/page.png
    COMMAND ${CMAKE_COMMAND} -E copy ${web_screenshots}/page-ko-1280x800.png ${PROJECT_SOURCE_DIR}/doc/page-ko.png
    VERBATIM)

# The page's two modules link only the objects of their own sources, no library member: their link maps say so.
add_test(NAME web.module_links
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_module_links_test.py
        ${web_build_dir}/web/step_module.wasm.map ${web_build_dir}/web/step_trace_module.wasm.map)
set_tests_properties(web.module_links PROPERTIES TIMEOUT 30)

# Pages of changed copies of the step, each with what llvm-dwarfdump reads of its line table, for
# the execution group: built once, a few seconds, before the group runs.
set(web_step_variants ${web_dir}/step-variants)
add_test(NAME web.step_variants
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_step_variants.py ${PROJECT_SOURCE_DIR}
        ${web_step_variants} ${CMAKE_COMMAND} ${WASM_DWARFDUMP})
set_tests_properties(web.step_variants PROPERTIES FIXTURES_SETUP web_step_variants TIMEOUT 300)
set_property(TEST web.execution APPEND PROPERTY FIXTURES_REQUIRED web_step_variants)
set_property(TEST web.execution APPEND PROPERTY ENVIRONMENT PERMLIST_STEP_VARIANTS=${web_step_variants})
