# The password of a container the user did not protect with one of their own: containers are made
# and opened with it, so a build keeps the value its earlier containers were made with. Set it
# when configuring, e.g. -DNUVARO_DEFAULT_CONTAINER_PASSWORD=abcd; four lowercase ASCII letters.
# Also runs as a script (cmake -DNUVARO_DEFAULT_CONTAINER_PASSWORD=... -DNUVARO_CONTAINER_DEFAULTS_DIR=...
# -P containerdefaults.cmake), which checks the value and writes the header only.
if(NOT DEFINED NUVARO_DEFAULT_CONTAINER_PASSWORD)
  set(NUVARO_DEFAULT_CONTAINER_PASSWORD "qzvk")
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(NUVARO_DEFAULT_CONTAINER_PASSWORD "${NUVARO_DEFAULT_CONTAINER_PASSWORD}" CACHE STRING
    "Password of containers made without a user password (four lowercase ASCII letters)")
endif()
if(NOT NUVARO_DEFAULT_CONTAINER_PASSWORD MATCHES "^[a-z][a-z][a-z][a-z]$")
  message(FATAL_ERROR
    "NUVARO_DEFAULT_CONTAINER_PASSWORD must be four lowercase ASCII letters (a-z)")
endif()

if(NOT NUVARO_CONTAINER_DEFAULTS_DIR)
  set(NUVARO_CONTAINER_DEFAULTS_DIR ${CMAKE_CURRENT_BINARY_DIR}/containerdefaults)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/containerdefaults.h.in
  ${NUVARO_CONTAINER_DEFAULTS_DIR}/containerdefaults.h @ONLY)
