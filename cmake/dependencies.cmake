# The two libraries that are linked into the DLL.
execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/build_libcrypto.sh" "${KIV_BUILD_ROOT}/deps" ${KIV_ARCH}
    COMMAND_ERROR_IS_FATAL ANY)
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
    IMPORTED_LOCATION "${KIV_BUILD_ROOT}/deps/${KIV_ARCH}/lib/libcrypto.a"
    INTERFACE_INCLUDE_DIRECTORIES "${KIV_BUILD_ROOT}/deps/${KIV_ARCH}/include"
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")

# zlib's header is among the compiler's own.
find_library(KIV_ZLIB libz.a REQUIRED PATHS /lib)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${KIV_ZLIB}")
