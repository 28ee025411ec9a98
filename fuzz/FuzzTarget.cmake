# rl_fuzz(<name> SOURCES <files> [HEADERS <globs>] [FLAGS <compiler flags>] [LIBS <link flags>] [SEEDS <dir>])
# Builds a libFuzzer binary with clang straight from the sources it needs (whatever compiler builds the rest) and
# runs it for 20 s as a test. New inputs go to a corpus in the build folder; the seeds, if given, are only read.
function(rl_fuzz name)
  cmake_parse_arguments(F "" "SEEDS" "SOURCES;HEADERS;FLAGS;LIBS" ${ARGN})
  find_program(RL_FUZZ_CLANG NAMES clang++-14 clang++)
  if(NOT RL_FUZZ_CLANG)
    message(WARNING "no clang++ found; ${name} is not built")
    return()
  endif()
  file(GLOB headers CONFIGURE_DEPENDS ${F_HEADERS})
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${bin}
    COMMAND ${RL_FUZZ_CLANG} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR} ${F_FLAGS} ${F_SOURCES} ${F_LIBS} -o ${bin}
    DEPENDS ${F_SOURCES} ${headers}
    VERBATIM
    COMMENT "Building ${name} with clang and libFuzzer")
  add_custom_target(build_${name} ALL DEPENDS ${bin})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  add_test(NAME ${name}
           COMMAND ${bin} -max_total_time=20 -rss_limit_mb=1024 ${CMAKE_CURRENT_BINARY_DIR}/corpus ${F_SEEDS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()
