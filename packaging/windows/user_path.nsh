; The install folder on the user's PATH (HKCU\Environment, the user's own part of it), so that
; valomer-record runs from any command prompt opened afterwards; and off it again.
;
;   !insertmacro UserPathFunctions ""      defines ChangeUserPath (and PathWithout)
;   !insertmacro UserPathFunctions "un."   the same for the uninstaller
;   Push "$INSTDIR"
;   Push 1                                 (1 adds the folder, 0 takes it away)
;   Call ChangeUserPath                    (un.ChangeUserPath in the uninstaller)
;
; Only the one entry that is exactly the folder (compared as Windows compares names, whatever
; the case) is added or taken away; every other entry, empty ones included, stays as it was and
; in its place. Adding takes the entry away first, so that an upgrade leaves it there once.
;
; NSIS holds a string in NSIS_MAX_STRLEN characters with its end (1024 in Debian's build): a
; longer PATH cannot be read whole, and one that holds no more than the folder added would be
; written back cut short. Such a PATH is left alone, and the details say so; the recorder then
; runs from its folder or by its full path.
; The value is written back as REG_EXPAND_SZ, as Windows' own editor writes it, so that entries
; such as %USERPROFILE%\bin keep working.

!include LogicLib.nsh
!include WinMessages.nsh

!macro UserPathFunctions UN
; PathWithout: Push path, Push folder; Call PathWithout; Pop path without the folder's entries.
Function ${UN}PathWithout
  Exch $1     ; the folder
  Exch
  Exch $0     ; what is left of the path to look at
  Push $2     ; the path without the folder
  Push $3     ; one entry
  Push $4     ; where the entry ends
  Push $5     ; the character there
  Push $6     ; entries kept so far
  StrCpy $2 ""
  StrCpy $6 0
  ${Do}
    StrCpy $4 0
    ${Do}
      StrCpy $5 $0 1 $4
      ${IfThen} $5 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $5 == ";" ${|} ${ExitDo} ${|}
      IntOp $4 $4 + 1
    ${Loop}
    StrCpy $3 $0 $4
    ${If} $3 != $1        ; NSIS compares strings without regard to case
      ${If} $6 > 0
        StrCpy $2 "$2;"
      ${EndIf}
      StrCpy $2 "$2$3"
      IntOp $6 $6 + 1
    ${EndIf}
    ${IfThen} $5 == "" ${|} ${ExitDo} ${|}
    IntOp $4 $4 + 1
    StrCpy $0 $0 "" $4
  ${Loop}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Exch $2     ; the result on the stack, above the caller's $0 and $1
  Exch
  Pop $0
  Exch
  Pop $1
FunctionEnd

; ChangeUserPath: Push folder, Push 1 (add) or 0 (take away); Call ChangeUserPath.
Function ${UN}ChangeUserPath
  Exch $1     ; add?
  Exch
  Exch $0     ; the folder
  Push $2     ; the user's PATH
  Push $3     ; the PATH to write; or, while looking, the index of a value
  Push $4     ; a value's name
  Push $5     ; 1 where the PATH is there but cannot be read whole
  StrCpy $5 0
  ClearErrors
  ReadRegStr $2 HKCU "Environment" "Path"
  ${If} ${Errors}
    ; No PATH of the user's own yet, or one longer than NSIS holds (then ReadRegStr reads
    ; nothing): only the names of the values tell the two apart.
    StrCpy $2 ""
    StrCpy $3 0
    ${Do}
      EnumRegValue $4 HKCU "Environment" $3
      ${IfThen} $4 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $4 == "Path" ${|} StrCpy $5 1 ${|}
      IntOp $3 $3 + 1
    ${Loop}
  ${Else}
    ; Read whole; but with the folder added it must still fit, its end would be cut off else.
    StrLen $3 $2
    ${If} $1 == 1
      StrLen $4 $0
      IntOp $3 $3 + $4
      IntOp $3 $3 + 1     ; the separator
    ${EndIf}
    IntOp $3 $3 + 1       ; the string's end
    ${IfThen} $3 > ${NSIS_MAX_STRLEN} ${|} StrCpy $5 1 ${|}
  ${EndIf}
  ${If} $5 == 1
    DetailPrint "$(PathTooLong)"
  ${Else}
    Push $2
    Push $0
    Call ${UN}PathWithout
    Pop $3
    ${If} $1 == 1
      ${If} $3 == ""
        StrCpy $3 $0
      ${Else}
        StrCpy $3 "$3;$0"
      ${EndIf}
    ${EndIf}
    ${If} $3 != $2
    ${OrIf} $1 == 1
      ${If} $3 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" $3
      ${EndIf}
      ; Explorer, and every program it starts afterwards, takes up the new value.
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${EndIf}
    ${IfThen} $1 == 1 ${|} DetailPrint "$(PathAdded)" ${|}
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd
!macroend
