# Part of `cmake --install`, its last rule: the uninstall target's own list of what this install
# put in place. cpack installs through DESTDIR and overwrites install_manifest.txt with its staged
# /usr files; a staged install is never recorded, so the list stays that of the last real install.
# In: torvane_record (the list's path).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
set(torvane_lines "# Installed under ${CMAKE_INSTALL_PREFIX}\n")
foreach(torvane_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(APPEND torvane_lines "${torvane_file}\n")
endforeach()
file(WRITE "${torvane_record}" "${torvane_lines}")
