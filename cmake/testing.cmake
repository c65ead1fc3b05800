# How tests are built, and how CTest runs them under Wine.
include(GoogleTest)

set(KIV_TEST_TIMEOUT 120)

# A class has one registration for each architecture, so the checked and the optimised DLLs need a prefix each.
if(KIV_CHECKED)
    set(flavour checked)
else()
    set(flavour optimised)
endif()
set(KIV_WINE "${CMAKE_CURRENT_LIST_DIR}/wine.sh" "${KIV_BUILD_ROOT}/wine/${flavour}")
set(KIV_WINE_FIXTURE wine_${flavour})
# Both architectures register the same interfaces and type library in that prefix, so a test waits for both: a
# registration running beside it rewrites the keys that its proxies are looked up by.
set(KIV_DLL_FIXTURE dll_${flavour})

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/peers/launch.py" ${KIV_WINE})

if(KIV_ARCH STREQUAL x64)
    set(KIV_SYSTEM_FOLDER "C:/windows/system32")
    set(KIV_CAN_RUN TRUE)
else()
    set(KIV_SYSTEM_FOLDER "C:/windows/syswow64")
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/can_run_x86.sh" RESULT_VARIABLE status)
    string(COMPARE EQUAL "${status}" 0 KIV_CAN_RUN)
endif()

if(KIV_CAN_RUN)
    set(fixture ${KIV_ARCH}.Fixture.${flavour})
    add_test(NAME ${fixture}.StartWine COMMAND ${KIV_WINE} cmd /c exit)
    add_test(NAME ${fixture}.RegisterDll
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} "${KIV_SYSTEM_FOLDER}/regsvr32.exe" /s
            "Z:${PROJECT_BINARY_DIR}/kivSFTP.dll")
    add_test(NAME ${fixture}.StopWine COMMAND ${KIV_WINE} --stop)
    set_tests_properties(${fixture}.StartWine PROPERTIES FIXTURES_SETUP ${KIV_WINE_FIXTURE} TIMEOUT 300)
    set_tests_properties(${fixture}.RegisterDll PROPERTIES
        FIXTURES_SETUP ${KIV_DLL_FIXTURE} FIXTURES_REQUIRED ${KIV_WINE_FIXTURE} RESOURCE_LOCK registry
        TIMEOUT ${KIV_TEST_TIMEOUT})
    set_tests_properties(${fixture}.StopWine PROPERTIES
        FIXTURES_CLEANUP "${KIV_WINE_FIXTURE};${KIV_DLL_FIXTURE}" TIMEOUT ${KIV_TEST_TIMEOUT})
endif()

# kiv_add_test_library(<name> <source>...)
# Code that several test programs share.
function(kiv_add_test_library name)
    add_library(${name} STATIC ${ARGN})
    kiv_compile_as_test(${name})
endfunction()

# kiv_add_unit_tests(<name> SOURCES <source>... [LIBRARIES <library>...] [TIMEOUT <seconds>])
# A GoogleTest program that links the code it tests.
function(kiv_add_unit_tests name)
    kiv_add_test_program(${name} ${KIV_WINE_FIXTURE} ${ARGN})
    target_link_libraries(${name} PRIVATE kiv_checked)
endfunction()

# kiv_add_component_tests(<name> SOURCES <source>... [LIBRARIES <library>...] [TIMEOUT <seconds>] [SERIAL])
# A GoogleTest program that goes through the registered DLL, as a host does.
function(kiv_add_component_tests name)
    kiv_add_test_program(${name} ${KIV_DLL_FIXTURE} ${ARGN})
    target_link_libraries(${name} PRIVATE kiv_interface)
    add_dependencies(${name} kivSFTP)
endfunction()

function(kiv_add_test_program name fixture)
    cmake_parse_arguments(PARSE_ARGV 2 arg SERIAL TIMEOUT "SOURCES;LIBRARIES")
    if(NOT arg_TIMEOUT)
        set(arg_TIMEOUT ${KIV_TEST_TIMEOUT})
    endif()
    set(serial "")
    if(arg_SERIAL)
        set(serial RUN_SERIAL TRUE)
    endif()
    add_executable(${name} ${arg_SOURCES})
    kiv_compile_as_test(${name})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
    gtest_discover_tests(${name}
        TEST_PREFIX ${KIV_ARCH}. NO_PRETTY_VALUES NO_PRETTY_TYPES DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
        PROPERTIES TIMEOUT ${arg_TIMEOUT} FIXTURES_REQUIRED ${fixture} ${serial})
endfunction()

function(kiv_compile_as_test name)
    target_link_libraries(${name} PUBLIC kiv_test_options)
    target_precompile_headers(${name} REUSE_FROM kiv_test_headers)
endfunction()
