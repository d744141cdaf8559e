# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
# The flags every target of the project builds with, each for the compilers that take it.
set(gcc_like $<CXX_COMPILER_ID:GNU,Clang,AppleClang>)
set(msvc $<CXX_COMPILER_ID:MSVC>)

add_library(build_flags INTERFACE)
target_compile_options(build_flags INTERFACE
    $<${gcc_like}:-Wall -Wextra -Wpedantic>
    $<${msvc}:/W4 /permissive->
    # What the build makes names its sources relative to the checkout, wherever that is.
    $<${gcc_like}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)

if(PERMLIST_SANITIZE)
    target_compile_options(build_flags INTERFACE
        $<${gcc_like}:-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer>
        $<${msvc}:/fsanitize=address>)
    target_link_options(build_flags INTERFACE $<${gcc_like}:-fsanitize=address,undefined>)
endif()

# A static program runs on any Linux, and on any Windows without the MinGW runtime DLLs beside it.
function(link_like_the_listing_program target)
    target_link_libraries(${target} PRIVATE build_flags)
    if(PERMLIST_STATIC OR WIN32)
        target_link_options(${target} PRIVATE $<${gcc_like}:-static>)
        set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreaded$<$<CONFIG:Debug>:Debug>)
    endif()
endfunction()
