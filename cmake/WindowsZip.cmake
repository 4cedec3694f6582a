# The Windows program as users get it: one folder, zipped, holding valomer.exe,
# valomer-record.exe and the cues 3.wav and 6.wav, and nothing else (the programs link Qt and the
# compiler's libraries statically). `cmake --build <folder> --target windows-zip` makes
#   <folder>/valomer-<version>-windows-x64.zip   (unpacks to valomer-<version>-windows-x64/)
# scripts/build-windows.sh builds it and checks the programs' import tables.

# The programs are linked without symbols (-s) and without the link time in their headers, so
# that the same sources give the same program files (strip would put the time back in).
if(MINGW)
  target_link_options(valomer PRIVATE -s -Wl,--no-insert-timestamp)
  target_link_options(valomer_record PRIVATE -s -Wl,--no-insert-timestamp)
endif()

set(VALOMER_ZIP_NAME valomer-${PROJECT_VERSION}-windows-x64)
set(VALOMER_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${VALOMER_ZIP_NAME})
set(VALOMER_ZIP ${CMAKE_BINARY_DIR}/${VALOMER_ZIP_NAME}.zip)
add_custom_command(OUTPUT ${VALOMER_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${VALOMER_ZIP_STAGE} ${VALOMER_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VALOMER_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:valomer> $<TARGET_FILE:valomer_record>
          ${VALOMER_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${VALOMER_CUE_FILES} ${VALOMER_ZIP_STAGE}
  # One fixed time for every entry, not the time of the build.
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${VALOMER_ZIP} --format=zip "--mtime=2000-01-01 00:00:00 UTC"
          ${VALOMER_ZIP_NAME}
  DEPENDS valomer valomer_record ${VALOMER_CUE_FILES}
  COMMENT "Zipping ${VALOMER_ZIP_NAME}"
  VERBATIM)
add_custom_target(windows-zip DEPENDS ${VALOMER_ZIP})
