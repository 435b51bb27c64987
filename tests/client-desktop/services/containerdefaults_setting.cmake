# Runs the default container password module as a script with good and bad values: a good value
# is written into the header as it stands, a bad one stops the configuration.
foreach(value qzvk abcd)
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} -DNUVARO_DEFAULT_CONTAINER_PASSWORD=${value}
    -DNUVARO_CONTAINER_DEFAULTS_DIR=${WORK_DIR} -P ${MODULE}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  file(READ ${WORK_DIR}/containerdefaults.h header)
  if(NOT result EQUAL 0 OR NOT header MATCHES "kDefaultContainerPassword\\[\\] = \"${value}\";")
    message(FATAL_ERROR "\"${value}\" was refused or not written")
  endif()
endforeach()

foreach(value Qzvk QZVK qzv qzvkq "qz k" "qzv1" "qz-k" "qzv\\\"" "")
  file(REMOVE_RECURSE ${WORK_DIR})
  execute_process(COMMAND ${CMAKE_COMMAND} "-DNUVARO_DEFAULT_CONTAINER_PASSWORD=${value}"
    -DNUVARO_CONTAINER_DEFAULTS_DIR=${WORK_DIR} -P ${MODULE}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0 OR EXISTS ${WORK_DIR}/containerdefaults.h)
    message(FATAL_ERROR "\"${value}\" was taken")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
