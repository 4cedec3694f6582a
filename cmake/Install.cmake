# Where `cmake --install` puts things; the Debian package (packaging/) is made
# from the same rules with the prefix /usr, so whatever a folder installs is packaged too.
include(GNUInstallDirs)

# The program looks for its cues beside its own file (resolved through links), so on Linux the
# program file and its cues share a private folder and a link in bin starts it: no sound files
# in bin, and `valomer` still on PATH. On Windows they all go to bin, as a Windows folder has it.
if(WIN32)
  set(VALOMER_INSTALL_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VALOMER_INSTALL_PROGRAM_DIR lib/valomer CACHE STRING
      "Folder, under the prefix, for the program file and its cues (bin gets a link to it)")
endif()

# Every install rule names its component, which is its Debian package (packaging/): `recorder`,
# valomer-record without Qt, and `window`, the window program with its cues and desktop files.

# valomer_install_program_link(target component): a relative link bin/<name> to the program file
# in VALOMER_INSTALL_PROGRAM_DIR, made in the build tree and installed as a link, so that it holds
# under any prefix and inside a package's staging folder.
function(valomer_install_program_link target component)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  file(RELATIVE_PATH to_program /${CMAKE_INSTALL_BINDIR} /${VALOMER_INSTALL_PROGRAM_DIR}/${name})
  set(link ${CMAKE_CURRENT_BINARY_DIR}/install-links/${name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install-links)
  file(CREATE_LINK ${to_program} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# valomer_gzip(source output): a copy of `source` compressed as Debian wants its manual pages
# and change logs (gzip -9, no name or time stamp in the header, so every build gives the same
# bytes). Made while configuring, so an install needs no build target for it; a change to the
# source configures again.
function(valomer_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()

# valomer_install_man_page(page component): installs a troff manual page, e.g. valomer.1,
# compressed, into the section its file name ends with.
function(valomer_install_man_page page component)
  get_filename_component(source ${page} ABSOLUTE)
  get_filename_component(name ${source} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  if(NOT section)
    message(FATAL_ERROR "${name}: a manual page's name ends with its section")
  endif()
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  valomer_gzip(${source} ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()
