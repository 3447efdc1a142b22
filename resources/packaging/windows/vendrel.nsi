; The Windows installer of Vendrel, built by scripts/release.sh with makensis:
;   makensis -DVERSION=1.2.3 -DSOURCE=<staged files> -DOUTFILE=<setup.exe> vendrel.nsi
; Installs the VST3 bundle into the common VST3 folder, the factory presets
; into the machine-wide folder the plug-in reads, the licences and an
; uninstaller into Program Files, and an entry in Apps & features.
; /S installs (and the uninstaller's /S removes) without any question.

; A 64-bit installer: Vendrel is a 64-bit plug-in, and a 64-bit installer also
; runs where Windows (or Wine) has no 32-bit subsystem.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!ifndef VERSION
  !error "VERSION must be defined"
!endif
!ifndef SOURCE
  !error "SOURCE must be defined"
!endif
!ifndef OUTFILE
  !error "OUTFILE must be defined"
!endif

!define PRODUCT "Vendrel"
!define PUBLISHER "Brennick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PUBLISHER} ${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
BrandingText "${PUBLISHER} ${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0; fonts under the SIL Open Font License"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${SOURCE}\licences\GPL-3.txt"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Vendrel" SecMain
  SectionIn RO

  ; The VST3 bundle, where every VST3 host looks.
  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  SetOutPath "$COMMONFILES64\VST3\${PRODUCT}.vst3"
  File /r "${SOURCE}\Vendrel.vst3\*.*"

  ; The factory presets: %ProgramData%\Brennick\Vendrel\Presets (SetShellVarContext all).
  RMDir /r "$APPDATA\${PUBLISHER}\${PRODUCT}\Presets"
  SetOutPath "$APPDATA\${PUBLISHER}\${PRODUCT}\Presets"
  File /r "${SOURCE}\Presets\*.*"

  SetOutPath "$INSTDIR"
  File /r "${SOURCE}\licences"
  File "${SOURCE}\CHANGELOG.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://brennick.audio"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ${GetSize} "$COMMONFILES64\VST3\${PRODUCT}.vst3" "/S=0K" $0 $1 $2
  ${GetSize} "$APPDATA\${PUBLISHER}\${PRODUCT}\Presets" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  RMDir /r "$COMMONFILES64\VST3\${PRODUCT}.vst3"

  ; Only the factory folder: the user's own presets live in %APPDATA% of each
  ; user and stay.
  RMDir /r "$APPDATA\${PUBLISHER}\${PRODUCT}\Presets"
  RMDir "$APPDATA\${PUBLISHER}\${PRODUCT}"
  RMDir "$APPDATA\${PUBLISHER}"

  RMDir /r "$INSTDIR\licences"
  Delete "$INSTDIR\CHANGELOG.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${PUBLISHER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
