# What the two toolchain files have in common: Debian's MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(KIV_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

# Only the POSIX flavour has the std::mutex that GoogleTest needs.
set(CMAKE_CXX_COMPILER ${KIV_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KIV_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KIV_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
