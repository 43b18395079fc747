; The Windows installer: the programs, Qt's DLLs and the bundled matrices into
; Program Files, a Start menu entry, "Open with" Tessary for .ppm pictures, and
; an uninstaller that takes all of it away again. makensis gets VERSION and
; STAGE (the staged tree: bin\, share\, README.txt) from the command line.
; A 64-bit installer for 64-bit programs (and for a Wine without its 32-bit half).
Target amd64-unicode
SetCompressor /SOLID lzma
Name "Tessary ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tessary"
RequestExecutionLevel admin
ShowInstDetails nevershow

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessary"
!define PROGID "Tessary.PortablePixmap"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Tessary"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Tessary.lnk" "$INSTDIR\bin\tessary.exe"
  ; "Open with": a program id of its own, offered for .ppm beside the others.
  WriteRegStr HKCR "${PROGID}" "" "Portable Pix Map"
  WriteRegStr HKCR "${PROGID}\DefaultIcon" "" "$INSTDIR\bin\tessary.exe,0"
  WriteRegStr HKCR "${PROGID}\shell\open\command" "" '"$INSTDIR\bin\tessary.exe" "%1"'
  WriteRegStr HKCR ".ppm\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tessary"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tessary authors"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tessary.lnk"
  DeleteRegValue HKCR ".ppm\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCR ".ppm\OpenWithProgids"
  DeleteRegKey HKCR "${PROGID}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR\bin"
  RMDir /r "$INSTDIR\share"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
