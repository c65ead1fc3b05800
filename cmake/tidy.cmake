# The target "tidy" runs clang-tidy on each source that changed, or whose headers did, since it last passed.
# Debian's default version, 14, cannot parse the standard library's ranges.
file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}" src/*.cpp examples/*.cpp bench/*.cpp)
set(stamps "")
foreach(source IN LISTS sources)
    string(MAKE_C_IDENTIFIER "${source}" name)
    set(stamp "${PROJECT_BINARY_DIR}/tidy/${name}")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND clang-tidy-16 --quiet -p . --extra-arg=-fno-caret-diagnostics
            "--extra-arg=-Wp,-dependency-file,${stamp}.d,-MT,tidy/${name}" "${PROJECT_SOURCE_DIR}/${source}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS "${source}" .clang-tidy kiv_interface
        DEPFILE "${stamp}.d"
        COMMENT "Linting ${source}"
        VERBATIM)
    list(APPEND stamps "${stamp}")
endforeach()
add_custom_target(tidy DEPENDS ${stamps})
