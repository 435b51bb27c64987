# The product's addresses and the build's tag. Set them when configuring a release, e.g.
#   -DNUVARO_WEB_URL=https://example.org -DNUVARO_UPDATE_HOST=updates.example.org
#   -DNUVARO_SUPPORT_EMAIL=support@example.org -DNUVARO_COMMIT_TAG=v4.0.21
# The download and privacy pages follow the web address unless set themselves; left empty, the
# build links to nothing and checks no host for updates.
set(NUVARO_WEB_URL "" CACHE STRING "The product's web address (also the organisation domain)")
set(NUVARO_DOWNLOAD_URL "" CACHE STRING "Download page; empty: the web address + /#all_platform")
set(NUVARO_PRIVACY_POLICY_URL "" CACHE STRING
  "Privacy policy page; empty: the web address + /#privacy_policy")
set(NUVARO_UPDATE_HOST "" CACHE STRING "Host serving the update-check document /version.json")
set(NUVARO_SUPPORT_EMAIL "" CACHE STRING "The support e-mail address")
set(NUVARO_APP_STORE_URL "" CACHE STRING "The mobile application's page in Apple's App Store")
set(NUVARO_GOOGLE_PLAY_URL "https://play.google.com/store/apps/details?id=com.nuvaro" CACHE STRING
  "The mobile application's page in Google Play")
set(NUVARO_COMMIT_TAG "${PROJECT_VERSION}" CACHE STRING "Version-control tag of the build")

string(REGEX REPLACE "/+$" "" NUVARO_WEB_URL_BASE "${NUVARO_WEB_URL}")
set(NUVARO_DOWNLOAD_URL_TEXT "${NUVARO_DOWNLOAD_URL}")
set(NUVARO_PRIVACY_POLICY_URL_TEXT "${NUVARO_PRIVACY_POLICY_URL}")
if(NUVARO_WEB_URL_BASE)
  if(NOT NUVARO_DOWNLOAD_URL_TEXT)
    set(NUVARO_DOWNLOAD_URL_TEXT "${NUVARO_WEB_URL_BASE}/#all_platform")
  endif()
  if(NOT NUVARO_PRIVACY_POLICY_URL_TEXT)
    set(NUVARO_PRIVACY_POLICY_URL_TEXT "${NUVARO_WEB_URL_BASE}/#privacy_policy")
  endif()
endif()
set(NUVARO_UPDATE_CHECK_URL_TEXT "")
if(NUVARO_UPDATE_HOST)
  set(NUVARO_UPDATE_CHECK_URL_TEXT "https://${NUVARO_UPDATE_HOST}/version.json")
endif()

set(NUVARO_APPINFO_DIR ${CMAKE_CURRENT_BINARY_DIR}/appinfo)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/appinfodefaults.h.in
  ${NUVARO_APPINFO_DIR}/appinfodefaults.h @ONLY)
