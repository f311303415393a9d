# Build helpers shared by every component.

set(QLPC_COMPANY "Tessaro Labs, Inc." CACHE STRING "Company name stamped into every version block")
set(QLPC_PRODUCT "Quillan 2000" CACHE STRING "Product name stamped into every version block")
set(QLPC_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(QLPC_WERROR)
  add_compile_options(-Werror)
endif()

if(QLPC_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(QLPC_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QLPC_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Stamps a version block into TARGET: the string values of its version resource, which
# platform::base's version reader finds in the file without running it.
function(qlpc_version_block target)
  cmake_parse_arguments(V "" "DESCRIPTION;ORIGINAL_NAME" "" ${ARGN})
  if(NOT V_DESCRIPTION)
    set(V_DESCRIPTION "${target}")
  endif()
  if(NOT V_ORIGINAL_NAME)
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      set(V_ORIGINAL_NAME "${target}")
    else()
      set(V_ORIGINAL_NAME "lib${target}.so")
    endif()
  endif()
  set(QLPC_VB_TARGET "${target}")
  set(QLPC_VB_DESCRIPTION "${V_DESCRIPTION}")
  set(QLPC_VB_ORIGINAL_NAME "${V_ORIGINAL_NAME}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/VersionBlock.cpp.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# A shared library with hidden default visibility and the exported set given by its version script.
# NO_INSTALL: a library only tests load (a test provider), built into lib/ but never installed.
function(qlpc_shared_library target)
  cmake_parse_arguments(L "NO_INSTALL" "VERSION_SCRIPT;DESCRIPTION;OUTPUT_NAME" "SOURCES;LINK;PUBLIC_LINK" ${ARGN})
  add_library(${target} SHARED ${L_SOURCES})
  if(L_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${L_OUTPUT_NAME})
  endif()
  if(L_VERSION_SCRIPT)
    get_filename_component(script "${L_VERSION_SCRIPT}" ABSOLUTE)
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  endif()
  # Sanitizer runtimes of clang are linked into the program, not the library.
  if(NOT QLPC_SANITIZE STREQUAL "fuzzer")
    target_link_options(${target} PRIVATE "-Wl,--no-undefined")
  endif()
  if(L_LINK)
    target_link_libraries(${target} PRIVATE ${L_LINK})
  endif()
  if(L_PUBLIC_LINK)
    target_link_libraries(${target} PUBLIC ${L_PUBLIC_LINK})
  endif()
  qlpc_version_block(${target} DESCRIPTION "${L_DESCRIPTION}")
  if(NOT L_NO_INSTALL)
    install(TARGETS ${target} LIBRARY DESTINATION lib)
  endif()
endfunction()

# A program of the install root's bin/. Each one is listed in the build's installed-programs.txt
# (written by the top-level list file), which the demo lays out and the usage test runs.
function(qlpc_program target)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  if(P_LINK)
    target_link_libraries(${target} PRIVATE ${P_LINK})
  endif()
  qlpc_version_block(${target} DESCRIPTION "${P_DESCRIPTION}")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY QLPC_PROGRAMS ${target})
endfunction()

# A program that only tests run (a client or helper of a multi-process test): built into bin/
# beside the system's programs, with a version block, but never installed.
function(qlpc_test_program target)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${P_SOURCES})
  if(P_LINK)
    target_link_libraries(${target} PRIVATE ${P_LINK})
  endif()
  qlpc_version_block(${target} DESCRIPTION "${P_DESCRIPTION}")
endfunction()

set(QLPC_UNSET_ROOT "/dev/null/qlpc-test-root-not-set")

# A GoogleTest program registered with CTest. Its main (tests/support/TestMain.cpp) points every
# root at a path that cannot be created, so a test that forgets to set up its temporary roots
# fails instead of touching the machine's own system root, and tells the tests where the built
# programs and libraries are.
function(qlpc_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE qlpc_test_main qlpc_test_support GTest::gmock GTest::gtest ${T_LINK})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  # gtest_discover_tests flattens list-valued properties, so the labels travel as one text
  # ("platform,concurrency"); ctest -L takes a regular expression and still finds each word.
  if(T_LABELS)
    list(JOIN T_LABELS "," labels)
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# A libFuzzer target; built only with the fuzz preset.
function(qlpc_fuzz target)
  cmake_parse_arguments(F "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${target} ${F_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${F_LINK})
  set_property(GLOBAL APPEND PROPERTY QLPC_FUZZ_TARGETS ${target})
endfunction()

# A GUI test program: a GoogleTest program with the GUI test main (platform/ui/testing: the
# offscreen platform, the Fusion style, DejaVu Sans 9 pt, 96 dpi, one QApplication), the
# harness and recording services, labelled `gui`; its screenshots go to <build>/screenshots.
function(qlpc_gui_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
  target_link_libraries(${target} PRIVATE qlpc_gui_test_main platform_ui_testing qlpc_test_support
    GTest::gmock GTest::gtest ${T_LINK})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  qlpc_version_block(${target})
  set(labels gui ${T_LABELS})
  list(JOIN labels "," labels)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
      ENVIRONMENT "QLPC_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots")
endfunction()

# A GUI program of the install root's bin/: Qt's code generators, Widgets and PrintSupport,
# and the version block.
function(qlpc_gui_program target)
  cmake_parse_arguments(P "" "DESCRIPTION" "SOURCES;LINK" ${ARGN})
  qlpc_program(${target} DESCRIPTION "${P_DESCRIPTION}" SOURCES ${P_SOURCES} LINK platform_ui Qt6::Widgets
    Qt6::PrintSupport ${P_LINK})
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC OFF)
endfunction()
