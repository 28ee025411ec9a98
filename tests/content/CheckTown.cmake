# Fails when content/templates/Town.json is not what rl_towngen makes of content/town/town.json.
# A cross-built generator runs under the build's emulator (qemu for arm64), also where the kernel cannot run it.
execute_process(COMMAND ${EMULATOR} ${TOOL} town ${LAYOUT} ${OUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "rl_towngen could not make the town from ${LAYOUT}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${TEMPLATE} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "${TEMPLATE} is out of date with ${LAYOUT}: run `cmake --build build --target town` and commit both")
endif()
