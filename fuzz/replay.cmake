# One fuzz target's run in the test suite: its seed corpus from the source
# tree, then a fixed number of new inputs from a fixed seed. New inputs go to a
# folder of their own that is emptied before the run and removed after it, so
# every run starts from the same seeds and takes the same time.
# An input that fails is kept in the findings folder, which no run reads.
#   cmake -DFUZZER=<binary> -DSEEDS=<seed folder> -DWORK=<scratch folder>
#         -DFINDINGS=<folder> -DRUNS=<new inputs> -P replay.cmake
foreach(var FUZZER SEEDS WORK FINDINGS RUNS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "replay.cmake: ${var} not given")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${SEEDS}")
  message(FATAL_ERROR "replay.cmake: no seed corpus at ${SEEDS}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}" "${FINDINGS}")
execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -seed=1 -max_len=4096 -timeout=10
                        -print_final_stats=1 -artifact_prefix=${FINDINGS}/
                        "${WORK}" "${SEEDS}"
                RESULT_VARIABLE status)
file(REMOVE_RECURSE "${WORK}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed: ${status}")
endif()
