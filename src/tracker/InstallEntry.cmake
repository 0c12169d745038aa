# Writes the desktop entry for the prefix being installed to and installs it.
# Run by `cmake --install` with PELKORIN_ENTRY_IN, PELKORIN_ENTRY_OUT,
# PELKORIN_BINDIR and PELKORIN_DATADIR set.
if(IS_ABSOLUTE "${PELKORIN_BINDIR}")
  set(bindir "${PELKORIN_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${PELKORIN_BINDIR}")
endif()
# A path with characters that the Exec key reserves is quoted as its rules
# ask: inside the quotes, " ` $ and \ take a backslash, and the backslashes
# are doubled once more because the key's value is itself an escaped string.
function(exec_key result path)
  if(path MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\])" "\\\\\\\\\\1" path "${path}")
    set(path "\"${path}\"")
  endif()
  set(${result} "${path}" PARENT_SCOPE)
endfunction()
exec_key(PELKORIN_EXEC "${bindir}/tracker-run")
exec_key(PELKORIN_HISTORY_EXEC "${bindir}/pelkorin-history")
configure_file("${PELKORIN_ENTRY_IN}" "${PELKORIN_ENTRY_OUT}" @ONLY)
if(IS_ABSOLUTE "${PELKORIN_DATADIR}")
  set(datadir "${PELKORIN_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${PELKORIN_DATADIR}")
endif()
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${PELKORIN_ENTRY_OUT}")
