# The Windows program as users get it, in two forms made of the same files: valomer.exe,
# valomer-record.exe (the programs link Qt and the compiler's libraries statically), the cues
# 3.wav and 6.wav, a read-me (PREBERI.txt, Slovene) and the licence (LICENCA.txt). The files
# carry the date of the last commit, not of the build, and the same sources give the same zip
# and installer (packaging/windows/pack_zip.py).
#
#   cmake --build <folder> --target windows-zip
#     <folder>/valomer-<version>-windows-x64.zip        (unpacks to valomer-<version>-windows-x64/)
#   cmake --build <folder> --target windows-installer   (needs makensis: Debian's nsis)
#     <folder>/valomer-<version>-windows-x64-setup.exe  (packaging/windows/valomer.nsi)
#
# scripts/build-windows.sh builds both and checks the programs' import tables.

# The programs are linked without symbols (-s) and without the link time in their headers, so
# that the same sources give the same program files (strip would put the time back in).
if(MINGW)
  target_link_options(valomer PRIVATE -s -Wl,--no-insert-timestamp)
  target_link_options(valomer_record PRIVATE -s -Wl,--no-insert-timestamp)
endif()

set(VALOMER_ZIP_NAME valomer-${PROJECT_VERSION}-windows-x64)
set(VALOMER_ZIP_WORK ${CMAKE_BINARY_DIR}/zip)
set(VALOMER_ZIP ${CMAKE_BINARY_DIR}/${VALOMER_ZIP_NAME}.zip)

# The texts with Windows line ends, for Notepad of every Windows version.
set(VALOMER_WINDOWS_TEXTS ${CMAKE_BINARY_DIR}/windows-texts)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/PREBERI.txt.in ${VALOMER_WINDOWS_TEXTS}/PREBERI.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${VALOMER_WINDOWS_TEXTS}/LICENCA.txt @ONLY NEWLINE_STYLE CRLF)

find_package(Python3 COMPONENTS Interpreter)
set(VALOMER_ZIP_FILES $<TARGET_FILE:valomer> $<TARGET_FILE:valomer_record> ${VALOMER_CUE_FILES}
    ${VALOMER_WINDOWS_TEXTS}/PREBERI.txt ${VALOMER_WINDOWS_TEXTS}/LICENCA.txt)
set(pack_zip ${PROJECT_SOURCE_DIR}/packaging/windows/pack_zip.py)
if(Python3_Interpreter_FOUND)
  add_custom_command(OUTPUT ${VALOMER_ZIP}
    COMMAND Python3::Interpreter ${pack_zip} ${PROJECT_SOURCE_DIR} ${VALOMER_ZIP_WORK}
            ${VALOMER_ZIP_NAME} ${VALOMER_ZIP} ${VALOMER_ZIP_FILES}
    DEPENDS valomer valomer_record ${VALOMER_ZIP_FILES} ${pack_zip}
    COMMENT "Zipping ${VALOMER_ZIP_NAME}"
    VERBATIM)
else()
  # A native Windows build may have no Python; only the zip and the installer need it.
  add_custom_command(OUTPUT ${VALOMER_ZIP}
    COMMAND ${CMAKE_COMMAND} -E echo "windows-zip: Python 3 not found; pack_zip.py needs it"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
add_custom_target(windows-zip DEPENDS ${VALOMER_ZIP})

# The installer, of the files as the zip unpacks (dated as there, so that the same sources give
# the same installer). The uninstaller is written by the installer on the user's machine.
set(VALOMER_INSTALLER ${CMAKE_BINARY_DIR}/${VALOMER_ZIP_NAME}-setup.exe)
find_program(VALOMER_MAKENSIS makensis)
if(VALOMER_MAKENSIS)
  set(nsis_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
  add_custom_command(OUTPUT ${VALOMER_INSTALLER}
    COMMAND ${VALOMER_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
            -DVERSION=${PROJECT_VERSION} -DVERSION4=${PROJECT_VERSION}.0
            -DSTAGE=${VALOMER_ZIP_WORK}/${VALOMER_ZIP_NAME}
            -DICON=${PROJECT_SOURCE_DIR}/assets/valomer.ico -DOUTFILE=${VALOMER_INSTALLER}
            "-DPUBLISHER=${VALOMER_COPYRIGHT_HOLDER}" "-DCOPYRIGHT=${VALOMER_COPYRIGHT}"
            ${nsis_dir}/valomer.nsi
    DEPENDS ${VALOMER_ZIP} ${nsis_dir}/valomer.nsi ${nsis_dir}/user_path.nsh
            ${PROJECT_SOURCE_DIR}/assets/valomer.ico
    COMMENT "Making the installer ${VALOMER_ZIP_NAME}-setup.exe"
    VERBATIM)
  add_custom_target(windows-installer DEPENDS ${VALOMER_INSTALLER})
else()
  add_custom_target(windows-installer
    COMMAND ${CMAKE_COMMAND} -E echo "windows-installer: makensis not found (apt-get install nsis)"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
