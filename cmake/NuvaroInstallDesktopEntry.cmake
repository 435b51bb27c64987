# Run by cmake --install: the desktop entry with Exec and Icon lines that work from the prefix.
# Under /usr and /usr/local the desktop finds the program on the path and the icon in its theme
# by name; elsewhere both are named by their installed paths.
set(prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(exec "nuvaro")
  set(icon "nuvaro")
else()
  set(exec "${prefix}/${NUVARO_INSTALL_BINDIR}/nuvaro")
  if(exec MATCHES "[ \t\"'\\\\$`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
    set(exec "\"${exec}\"")
  endif()
  set(icon "${prefix}/${NUVARO_INSTALL_DATADIR}/icons/hicolor/scalable/apps/nuvaro.svg")
endif()
file(READ "${NUVARO_DESKTOP_ENTRY}" entry)
string(REGEX REPLACE "\nExec=nuvaro " "\nExec=${exec} " entry "${entry}")
string(REGEX REPLACE "\nIcon=[^\n]*" "\nIcon=${icon}" entry "${entry}")
file(MAKE_DIRECTORY "${NUVARO_DESKTOP_ENTRY_WORK}")
file(WRITE "${NUVARO_DESKTOP_ENTRY_WORK}/Nuvaro.desktop" "${entry}")
file(INSTALL "${NUVARO_DESKTOP_ENTRY_WORK}/Nuvaro.desktop"
  DESTINATION "${CMAKE_INSTALL_PREFIX}/${NUVARO_INSTALL_DATADIR}/applications")
