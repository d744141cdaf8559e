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

# What went into each of the program's own objects, for the release's licence gate: the compiler's
# dependency file, which CMake has it write beside each object (<object>.d), names what the
# preprocessor read; the assembler's names what its directives (.incbin, .include) read, beside
# each object (<object>.as.d) and, where link-time optimisation assembles the code at the link,
# beside the program (<program>.as.d). Neither changes a byte of what is built.
macro(write_assembler_dependencies target)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
        # An object of link-time optimisation holds no code until the link assembles it; and
        # objects' differing -Wa options would have lto-wrapper drop every -Wa option there.
        if(NOT CMAKE_INTERPROCEDURAL_OPTIMIZATION_${build_type})
            string(APPEND CMAKE_CXX_COMPILE_OBJECT " -Wa,--MD,<OBJECT>.as.d")
        endif()
        target_link_options(${target} PRIVATE -Wa,--MD,$<TARGET_FILE:${target}>.as.d)
    endif()
endmacro()

# A static program runs on any Linux, and on any Windows without the MinGW runtime DLLs beside it.
function(link_like_the_listing_program target)
    target_link_libraries(${target} PRIVATE build_flags)
    if(PERMLIST_STATIC OR WIN32)
        target_link_options(${target} PRIVATE $<${gcc_like}:-static>)
        set_target_properties(${target} PROPERTIES MSVC_RUNTIME_LIBRARY MultiThreaded$<$<CONFIG:Debug>:Debug>)
    endif()
endfunction()
