; Valomer's installer for Windows, built on Linux with NSIS (makensis, Debian's nsis package) by
; the CMake target windows-installer (cmake/WindowsZip.cmake), which passes:
;   VERSION    1.0.0            VERSION4   1.0.0.0 (the version resource wants four numbers)
;   STAGE      the folder of the files to install, as the zip holds them
;   ICON       assets/valomer.ico          OUTFILE    .../valomer-<version>-windows-x64-setup.exe
;   PUBLISHER  the copyright holder        COPYRIGHT  "2026 Valomer maintainers"
;
; Per user, without administrator rights: into %LOCALAPPDATA%\Programs\Valomer (another folder
; may be chosen, or given as /D=folder), a Start-menu entry, the folder on the user's PATH for
; valomer-record, and an entry in Apps & features (HKCU). Run again, it upgrades in place: the
; installed version's own uninstaller runs silently first, so that a file only the older
; version had does not stay behind, then the files go where the installed ones were (unless
; another folder is chosen). /S installs silently.
;
; Neither the installer nor the uninstaller goes on while Valomer runs (Windows keeps a running
; program's file, and the copy would stop midway): both programs hold the mutex
; RUNNING_MUTEX while they run (src/base/running_mark_windows.cpp). A box offers to try again
; once it is closed; under /S they end at once with exit status 2 and nothing changed.
;
; The uninstaller removes exactly what was installed: the files listed in FILES below, the
; Start-menu entry, the PATH entry and the Apps & features entry, and the folder if nothing else
; is left in it. The user's settings (%APPDATA%\valomer\ports.conf) are the user's and stay.

Unicode true
Target amd64-unicode          ; a 64-bit program for a 64-bit Windows, as the programs are
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include user_path.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Valomer"
!define UNINSTALLER "odstrani.exe"
!define STARTMENU_LINK "$SMPROGRAMS\Valomer.lnk"
; The programs' mark, in the session's namespace: the same user's programs are the ones that
; hold the files this per-user installation writes.
!define RUNNING_MUTEX "Local\Valomer.Running"
!define SYNCHRONIZE 0x00100000

; Every file the installer puts in the folder, but the uninstaller: the zip's files
; (cmake/WindowsZip.cmake; the Wine test compares the two). The uninstaller removes these, and
; only these.
!macro FILES DO
  !insertmacro ${DO} valomer.exe
  !insertmacro ${DO} valomer-record.exe
  !insertmacro ${DO} 3.wav
  !insertmacro ${DO} 6.wav
  !insertmacro ${DO} PREBERI.txt
  !insertmacro ${DO} LICENCA.txt
  !ifdef EXTRA_FILE  ; a file only some build has (the upgrade test's older version)
    !insertmacro ${DO} ${EXTRA_FILE}
  !endif
!macroend
!macro INSTALL_FILE NAME
  File "${STAGE}/${NAME}"
!macroend
!macro DELETE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Name "Valomer"
Caption "$(InstallerCaption)"
UninstallCaption "$(UninstallerCaption)"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Valomer"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"   ; an upgrade goes where it was
BrandingText "Valomer ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\valomer.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\PREBERI.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Slovenian"

LangString InstallerCaption ${LANG_SLOVENIAN} "Namestitev Valomerja ${VERSION}"
LangString UninstallerCaption ${LANG_SLOVENIAN} "Odstranitev Valomerja"
LangString LinkDescription ${LANG_SLOVENIAN} "Osciloskop za počasne signale"
LangString PathAdded ${LANG_SLOVENIAN} "Mapa $INSTDIR je na poti (PATH): valomer-record se zažene iz vsakega novega ukaznega poziva."
LangString PathTooLong ${LANG_SLOVENIAN} "Uporabnikova pot (PATH) je predolga (nad 1023 znakov) in ostane, kot je: valomer-record zaženite s polno potjo."
LangString SettingsKept ${LANG_SLOVENIAN} "Nastavitve vrat (%APPDATA%\valomer\ports.conf) ostanejo."
LangString StillRunning ${LANG_SLOVENIAN} "Valomer teče. Zaprite ga in poskusite znova."
LangString OlderRemoved ${LANG_SLOVENIAN} "Prejšnja različica v $0 je odstranjena."

VIAddVersionKey /LANG=${LANG_SLOVENIAN} "ProductName" "Valomer"
VIAddVersionKey /LANG=${LANG_SLOVENIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SLOVENIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SLOVENIAN} "FileDescription" "Namestitev Valomerja ${VERSION}"
VIAddVersionKey /LANG=${LANG_SLOVENIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SLOVENIAN} "LegalCopyright" "Avtorske pravice © ${COPYRIGHT}"

!insertmacro UserPathFunctions ""
!insertmacro UserPathFunctions "un."

; Quits while either program runs: at once with exit status 2 under /S, else when the user
; cancels the box; goes on once the programs are closed.
!macro RefuseWhileRunning UN
Function ${UN}RefuseWhileRunning
  retry:
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P= 0
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(StillRunning)" IDRETRY retry
    SetErrorLevel 2
    Quit
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Function .onInit
  Call RefuseWhileRunning
FunctionEnd

Function un.onInit
  Call un.RefuseWhileRunning
FunctionEnd

; The installed version's uninstaller, run silently in its folder (_?= keeps it from copying
; itself away and returning at once), takes away what that version put there; the user's
; ports.conf, which no uninstaller touches, stays.
Function RemoveInstalledVersion
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIfNot} ${FileExists} "$0\${UNINSTALLER}"
    Return
  ${EndIf}
  ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
  ${If} $1 != 0
    ; It refused (the program was started meanwhile) or failed: its files are as they were.
    SetErrorLevel 2
    Abort "$(StillRunning)"
  ${EndIf}
  Delete "$0\${UNINSTALLER}"
  RMDir "$0"
  DetailPrint "$(OlderRemoved)"
FunctionEnd

Section "Valomer" SectionValomer
  SectionIn RO
  Call RemoveInstalledVersion
  SetOutPath "$INSTDIR"
  !insertmacro FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The link starts the window program in its folder, where its cues lie.
  CreateShortCut "${STARTMENU_LINK}" "$INSTDIR\valomer.exe" "" "$INSTDIR\valomer.exe" 0 \
                 SW_SHOWNORMAL "" "$(LinkDescription)"

  Push "$INSTDIR"
  Push 1
  Call ChangeUserPath

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Valomer"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\valomer.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize ${SectionValomer} $0           ; in KiB, as Apps & features wants it
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro FILES DELETE_FILE
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"                              ; only if empty: what the user put there stays
  Delete "${STARTMENU_LINK}"
  Push "$INSTDIR"
  Push 0
  Call un.ChangeUserPath
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DetailPrint "$(SettingsKept)"
SectionEnd
