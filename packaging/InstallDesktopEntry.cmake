# Part of `cmake --install`: writes the .desktop file with the executable's install-time path.
# In: torvane_desktop_template, torvane_bindir, torvane_datadir (relative to the prefix or absolute),
# TORVANE_BUNDLE_ID (the entry is named after it).
cmake_path(ABSOLUTE_PATH torvane_bindir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE torvane_exec)
string(APPEND torvane_exec "/torvane-downloader")
cmake_path(ABSOLUTE_PATH torvane_datadir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE torvane_apps)
string(APPEND torvane_apps "/applications")

# Exec is a command line of its own: a path with a reserved character is quoted, with ", `, $ and \
# escaped inside the quotes; then the key file's own escaping doubles every backslash, and a
# literal percent sign is written twice.
set(TORVANE_EXEC "${torvane_exec}")
if(TORVANE_EXEC MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" TORVANE_EXEC "${TORVANE_EXEC}")
  set(TORVANE_EXEC "\"${TORVANE_EXEC}\"")
endif()
string(REPLACE "\\" "\\\\" TORVANE_EXEC "${TORVANE_EXEC}")
string(REPLACE "%" "%%" TORVANE_EXEC "${TORVANE_EXEC}")

file(READ "${torvane_desktop_template}" torvane_entry)
string(CONFIGURE "${torvane_entry}" torvane_entry @ONLY)
set(torvane_target "$ENV{DESTDIR}${torvane_apps}/${TORVANE_BUNDLE_ID}.desktop")
message(STATUS "Installing: ${torvane_target}")
file(WRITE "${torvane_target}" "${torvane_entry}")
file(CHMOD "${torvane_target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The manifest lists installed paths without DESTDIR, as every other rule does.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${torvane_apps}/${TORVANE_BUNDLE_ID}.desktop")
