# kiv_add_type_library(<name> <idl>)
# Leaves kivSFTP.h and kivSFTP.tlb beside the DLL. Linking <name> gives a target the header and the GUIDs it declares.
function(kiv_add_type_library name idl)
    find_program(KIV_WIDL ${KIV_TRIPLET}-widl REQUIRED)
    cmake_path(ABSOLUTE_PATH idl)
    set(stem "${PROJECT_BINARY_DIR}/kivSFTP")
    set(widl "${KIV_WIDL}" --nostdinc -I/usr/include/wine/wine/windows "-I${PROJECT_SOURCE_DIR}/src"
        -L/usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
    add_custom_command(
        OUTPUT "${stem}.h" "${stem}.tlb" "${stem}_guids.cpp"
        COMMAND ${widl} -h -o "${stem}.h" "${idl}"
        COMMAND ${widl} -t -o "${stem}.tlb" "${idl}"
        COMMAND ${widl} -u -o "${stem}_guids.cpp" "${idl}"
        DEPENDS "${idl}"
        VERBATIM)
    add_library(${name} STATIC "${stem}_guids.cpp")
    target_include_directories(${name} SYSTEM PUBLIC "${PROJECT_BINARY_DIR}")
    target_link_libraries(${name} PUBLIC ole32 oleaut32 uuid)
endfunction()
