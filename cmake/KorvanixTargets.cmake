# Helpers that keep each folder's CMakeLists.txt to a few lines.

# korvanix_library(NAME DIR [DEPS ...]): a static library from every .cpp in DIR (not recursing).
function(korvanix_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    # A subsystem whose code has not landed yet: an interface target keeps its dependants linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# korvanix_test_folder(DIR [DEPS ...]): one GoogleTest executable from every *Test.cpp in DIR.
function(korvanix_test_folder dir)
  get_filename_component(leaf ${dir} NAME)
  set(name ${leaf}_tests)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} korvanix_test_paths GTest::gtest_main GTest::gmock)
  # The checkout's folders come from one library, not from -D flags on every file (see TestPaths.h).
  target_compile_options(${name} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/support/TestPaths.h)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
