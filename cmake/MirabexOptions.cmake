# One INTERFACE target carries the language level and the warnings; every target links it.
add_library(mirabex_options INTERFACE)
target_compile_features(mirabex_options INTERFACE cxx_std_20)
target_compile_options(mirabex_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
if(MIRABEX_WERROR)
  target_compile_options(mirabex_options INTERFACE -Werror)
endif()
target_include_directories(mirabex_options INTERFACE ${PROJECT_SOURCE_DIR}/src)

# The window's targets: Qt Widgets, and no implicit conversion of byte strings to QString (every
# engine text is GBK, so a silent Latin-1/UTF-8 conversion would be a bug).
add_library(mirabex_qt_options INTERFACE)
target_link_libraries(mirabex_qt_options INTERFACE mirabex_options Qt6::Widgets)
target_compile_definitions(mirabex_qt_options INTERFACE QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT)

# A hung test should cost minutes, not the CI run: time-outs by label.
set(MIRABEX_TEST_TIMEOUT_unit 300)
set(MIRABEX_TEST_TIMEOUT_gui 300)
set(MIRABEX_TEST_TIMEOUT_e2e 1200)
function(mirabex_test_timeout name labels)
  set(timeout 300)
  foreach(label IN LISTS labels)
    if(DEFINED MIRABEX_TEST_TIMEOUT_${label} AND MIRABEX_TEST_TIMEOUT_${label} GREATER timeout)
      set(timeout ${MIRABEX_TEST_TIMEOUT_${label}})
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
endfunction()

# Registers one GoogleTest executable with CTest under a label (unit, e2e, gui).
function(mirabex_add_test name)
  cmake_parse_arguments(ARG "" "" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mirabex_options ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}")
  mirabex_test_timeout(${name} "${ARG_LABEL}")
endfunction()

# Registers one Qt Test executable with CTest under the label gui, run on the offscreen platform.
function(mirabex_add_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE mirabex_qt_options ${ARG_LIBS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS gui ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  mirabex_test_timeout(${name} gui)
endfunction()

# Every *_test.cpp of the calling folder becomes one test executable linking LIBS.
function(mirabex_add_folder_tests)
  cmake_parse_arguments(ARG "" "LABEL;PREFIX" "LIBS;THREADED" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(source IN LISTS test_sources)
    get_filename_component(stem ${source} NAME_WE)
    set(labels ${ARG_LABEL})
    # THREADED names the tests that also run under ThreadSanitizer.
    if(stem IN_LIST ARG_THREADED)
      list(APPEND labels threaded)
    endif()
    mirabex_add_test(${ARG_PREFIX}${stem} LABEL "${labels}" SOURCES ${source} ${support_sources} LIBS ${ARG_LIBS})
  endforeach()
endfunction()

# One static library per layer, made of every source file of the calling folder
# except main.cpp.
function(mirabex_add_layer_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC mirabex_options ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()
