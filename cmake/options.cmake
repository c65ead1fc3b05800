# How our own code is compiled and linked. Every target of the project links kiv_options, directly or not.
add_library(kiv_options INTERFACE)
target_include_directories(kiv_options INTERFACE "${PROJECT_SOURCE_DIR}/src")
target_compile_definitions(kiv_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
target_compile_options(kiv_options INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wconversion;-Wshadow=local;-Wimplicit-fallthrough;-Werror>"
    "$<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>")
target_link_options(kiv_options INTERFACE -static LINKER:--dynamicbase,--nxcompat,--no-insert-timestamp)

if(KIV_ARCH STREQUAL x64)
    target_link_options(kiv_options INTERFACE LINKER:--high-entropy-va)
else()
    # Entry points are __stdcall, but Windows looks them up without the "@n".
    target_link_options(kiv_options INTERFACE LINKER:--kill-at,--enable-stdcall-fixup)
endif()

if(KIV_CHECKED)
    string(APPEND CMAKE_CXX_FLAGS " -Og -g1 -D_GLIBCXX_ASSERTIONS")
    # Script hosts pass pointers to VARIANTs that are less aligned than the compiler's, which does no harm on x86.
    target_compile_options(kiv_options INTERFACE
        "$<$<COMPILE_LANGUAGE:CXX>:-fsanitize=undefined;-fno-sanitize=alignment;-fsanitize-undefined-trap-on-error>")
else()
    string(APPEND CMAKE_CXX_FLAGS " -O2")
    target_link_options(kiv_options INTERFACE -s LINKER:--gc-sections)
endif()

# kiv_add_library(<name> <source>...)
function(kiv_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_link_libraries(${name} PUBLIC kiv_options)
endfunction()
