; The setup program of one edition, for the user alone (no administrator rights): the program and
; the two DLLs it loads into %LOCALAPPDATA%\Programs\<product>, a Start-menu entry, the edition's
; URL scheme, an uninstaller and its entry in the user's list of installed programs.
; makensis -DPRODUCT=.. -DIDENTIFIER=.. -DVERSION=.. -DSCHEME=.. -DEXE=velmora.exe -DPROGRAM=path
;          -DLOADER=path -DSODIUM=path -DOUT=path installer.nsi
; Command line: /S silent; /P passive (no questions, progress shown); /UPDATE replaces an installed
; copy; /R starts the program when done with everything after /ARGS.
Unicode true
Target amd64-unicode
Name "${PRODUCT}"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include StrFunc.nsh
${StrStr}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"

Var passive

!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_when_passive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${GetParameters} $0
    StrCpy $passive 0
    ClearErrors
    ${GetOptions} $0 "/P" $1
    ${IfNot} ${Errors}
        StrCpy $passive 1
        ; Progress is shown and the window closes by itself when done.
        SetAutoClose true
    ${EndIf}
    ; An update goes where the program is, even when the user moved it.
    ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
        StrCpy $INSTDIR $1
    ${EndIf}
FunctionEnd

Function skip_when_passive
    ${If} $passive == 1
        Abort
    ${EndIf}
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    ; The running program may still be on its way out after starting the update.
    ClearErrors
    File "/oname=${EXE}" "${PROGRAM}"
    File "/oname=WebView2Loader.dll" "${LOADER}"
    File "/oname=libsodium.dll" "${SODIUM}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"

    WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "URL:${PRODUCT}"
    WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
    WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/R" $1
    ${IfNot} ${Errors}
        ${StrStr} $2 $0 "/ARGS"
        ${If} $2 != ""
            StrCpy $2 $2 "" 6
        ${EndIf}
        Exec '"$INSTDIR\${EXE}" $2'
    ${EndIf}
SectionEnd

Section "Uninstall"
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\libsodium.dll"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "Software\Classes\${SCHEME}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
