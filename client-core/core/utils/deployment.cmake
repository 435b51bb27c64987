# The service a build talks to: its front-end host, its three domains and the root certificate of
# its certification authority. Set them when configuring a deployment build, e.g.
#   -DNUVARO_FRONTEND_HOST=fe.example.org -DNUVARO_MAIN_DOMAIN=example.org
#   -DNUVARO_ROOT_CA_PEM=/path/to/root.pem
# Left empty, the client trusts no certificate for the service's hosts and so connects nowhere.
set(NUVARO_FRONTEND_HOST "" CACHE STRING "Default front-end host of the service")
set(NUVARO_MAIN_DOMAIN "" CACHE STRING "Main domain of the service")
set(NUVARO_PUBLIC_DOMAIN "" CACHE STRING "Second public domain of the service")
set(NUVARO_DEVELOPMENT_DOMAIN "" CACHE STRING "Local development domain of the service")
set(NUVARO_ROOT_CA_PEM "" CACHE FILEPATH "PEM file of the service's root certificate")

set(NUVARO_ROOT_CA_PEM_TEXT "")
if(NUVARO_ROOT_CA_PEM)
  file(READ "${NUVARO_ROOT_CA_PEM}" NUVARO_ROOT_CA_PEM_TEXT)
  if(NOT NUVARO_ROOT_CA_PEM_TEXT MATCHES "^-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "NUVARO_ROOT_CA_PEM is not a PEM certificate: ${NUVARO_ROOT_CA_PEM}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NUVARO_ROOT_CA_PEM}")
endif()

set(NUVARO_DEPLOYMENT_DIR ${CMAKE_CURRENT_BINARY_DIR}/deployment)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/deploymentdefaults.h.in
  ${NUVARO_DEPLOYMENT_DIR}/deploymentdefaults.h @ONLY)
target_include_directories(nuvaro-utils PRIVATE ${NUVARO_DEPLOYMENT_DIR})
