# Writes a desktop entry or a file manager's action for the prefix being
# installed to and installs it into PELKORIN_ENTRY_FOLDER of the data folder.
# Run by `cmake --install` with PELKORIN_ENTRY_IN, PELKORIN_ENTRY_OUT,
# PELKORIN_ENTRY_FOLDER, PELKORIN_BINDIR and PELKORIN_DATADIR set.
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
# Written where no other install writes: installs from one build to other
# prefixes may run at the same time, and would take each other's file.
string(RANDOM LENGTH 16 run)
get_filename_component(name "${PELKORIN_ENTRY_OUT}" NAME)
get_filename_component(scratch "${PELKORIN_ENTRY_OUT}" DIRECTORY)
set(scratch "${scratch}/${run}")
configure_file("${PELKORIN_ENTRY_IN}" "${scratch}/${name}" @ONLY)
if(IS_ABSOLUTE "${PELKORIN_DATADIR}")
  set(datadir "${PELKORIN_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${PELKORIN_DATADIR}")
endif()
# Dolphin runs a service menu outside its system folders only when it is
# executable (or owned by root, as a package's files below /usr are, where
# an executable file that is no program would be a fault).
set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(PELKORIN_ENTRY_FOLDER MATCHES "servicemenus|ServiceMenus" AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
endif()
file(INSTALL DESTINATION "${datadir}/${PELKORIN_ENTRY_FOLDER}" TYPE FILE FILES "${scratch}/${name}"
  FILE_PERMISSIONS ${permissions})
file(REMOVE_RECURSE "${scratch}")
