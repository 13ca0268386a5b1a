; The Windows installer: palisar.exe and palisar-send.exe into Program
; Files, a Start-menu entry, an uninstaller listed in Apps, and, if chosen,
; a start at login. scripts/windows.sh runs it as
;   makensis -DVERSION=x.y.z -DSTAGE=<folder with the programs> -DOUTFILE=<setup.exe> palisar.nsi
; The settings are not installed here: a user cannot write to Program
; Files, so the program makes %APPDATA%\Palisar\palisar.ini from its
; built-in example on its first start, and the uninstaller leaves it (and
; the log beside it) to the user.
Unicode true
; Debian's makensis makes 32-bit installers by default, which a 64-bit-only
; Windows (or Wine) cannot run.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP "Palisar"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"
; The value the program itself reads and writes for "Start at login" when
; it runs on its own settings (no file named on the command line).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "${APP}"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP} ${VERSION}"

!define MUI_ICON "${STAGE}\palisar.ico"
!define MUI_UNICON "${STAGE}\palisar.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\palisar.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running copy holds its files open; ask the one on the default settings
; to end, as its Exit does, before they are replaced or removed.
!macro QuitRunning
  ${If} ${FileExists} "$INSTDIR\palisar.exe"
    ExecWait '"$INSTDIR\palisar.exe" --quit'
  ${EndIf}
!macroend

Section "${APP}" SecMain
  SectionIn RO
  !insertmacro QuitRunning
  SetOutPath "$INSTDIR"
  File "${STAGE}\palisar.exe"
  File "${STAGE}\palisar-send.exe"
  File "${STAGE}\palisar.ico"
  File "${STAGE}\README.txt"
  File "${STAGE}\palisar-example.ini"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\palisar.exe" "" "$INSTDIR\palisar.ico"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Palisar developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\palisar.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Off unless chosen; the tray menu's "Start at login" turns it on and off
; later, as it is the same value.
Section /o "Start at login" SecLogin
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\palisar.exe"'
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} "The tray program and palisar-send."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecLogin} "Start Palisar when you log in."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  !insertmacro QuitRunning
  Delete "$INSTDIR\palisar.exe"
  Delete "$INSTDIR\palisar-send.exe"
  Delete "$INSTDIR\palisar.ico"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\palisar-example.ini"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ; Every start at login of this installation, whichever settings file it
  ; was for: the values that run this palisar.exe.
  StrCpy $0 0
  ${Do}
    EnumRegValue $1 HKCU "${RUN_KEY}" $0
    ${If} $1 == ""
      ${Break}
    ${EndIf}
    ReadRegStr $2 HKCU "${RUN_KEY}" $1
    StrLen $3 '"$INSTDIR\palisar.exe"'
    StrCpy $4 $2 $3
    ${If} $4 == '"$INSTDIR\palisar.exe"'
      DeleteRegValue HKCU "${RUN_KEY}" $1
    ${Else}
      IntOp $0 $0 + 1
    ${EndIf}
  ${Loop}
SectionEnd
