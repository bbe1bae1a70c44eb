; A real NSIS setup program for a stand-in app, built by makensis: installs APP as velmora.exe into
; "$TEMP\Velmora stand-in" and, when asked with "/R", starts it again with everything after "/ARGS".
; 64-bit, as the shell; wine here runs 64-bit programs only.
Target amd64-unicode
Name "Velmora stand-in"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$TEMP\Velmora stand-in"

!include FileFunc.nsh
!include LogicLib.nsh
!include StrFunc.nsh
${StrStr}

Section
    SetOutPath "$INSTDIR"
    File "/oname=velmora.exe" "${APP}"

    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/R" $1
    ${IfNot} ${Errors}
        ${StrStr} $2 $0 "/ARGS"
        StrCpy $2 $2 "" 6
        Exec '"$INSTDIR\velmora.exe" $2'
    ${EndIf}
SectionEnd
