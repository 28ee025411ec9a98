# rl_library(NAME SOURCES... [LIBS ...] [SYSTEM_INCLUDES ...]) — a static library NAME_objs with the repository
# root on its include path, used through the interface target NAME, which links the whole archive: component types
# register themselves from static initialisers, and a plain archive would let the linker drop them.
function(rl_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;SYSTEM_INCLUDES" ${ARGN})
  add_library(${name}_objs STATIC ${A_SOURCES})
  target_include_directories(${name}_objs PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_SYSTEM_INCLUDES)
    target_include_directories(${name}_objs SYSTEM PUBLIC ${A_SYSTEM_INCLUDES})
  endif()
  if(A_LIBS)
    target_link_libraries(${name}_objs PUBLIC ${A_LIBS})
  endif()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_objs>")
endfunction()

# rl_test(NAME SOURCES... [LIBS ...]) — a GoogleTest executable registered with CTest as one test.
function(rl_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ENV" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  if(A_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${A_ENV}")
  endif()
endfunction()

# rl_bench(NAME SOURCES... [LIBS ...]) — a benchmark executable; scripts/bench runs every bench_* target.
function(rl_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_property(GLOBAL APPEND PROPERTY RL_BENCHES ${name})
endfunction()
