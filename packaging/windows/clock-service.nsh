; The clock service sattakt-dienst.exe in the installer (NSIS, included by
; CPack's script): stopped before an upgrade replaces its program, set up and
; started at the end of the install for the user who installs, stopped and
; removed before the uninstaller removes the files. Each line the program
; prints goes to the installer's details; it keeps the same lines in
; sattakt-dienst.log beside itself, the record a silent install leaves.
!include LogicLib.nsh

!define SATTAKT_CLOCK_SERVICE_KEY "SYSTEM\CurrentControlSet\Services\sattakt"

; A running service holds its program open, so the install could not replace
; it: stopped first (with "net stop", which waits, so any earlier version's
; service stops the same way). Set up again at the end of the install.
!macro SattaktStopClockService
  ReadRegStr $0 HKLM "${SATTAKT_CLOCK_SERVICE_KEY}" "ImagePath"
  ${If} $0 != ""
    DetailPrint "Dienst „sattakt“ anhalten, damit sein Programm ersetzt werden kann"
    nsExec::ExecToLog /OEM '"$SYSDIR\net.exe" stop sattakt'
    Pop $0
  ${EndIf}
!macroend

!macro SattaktInstallClockService
  DetailPrint "Dienst „sattakt“ einrichten: sattakt-dienst.exe install"
  nsExec::ExecToLog '"$INSTDIR\bin\sattakt-dienst.exe" install'
  Pop $0
  ${If} $0 == 0
    DetailPrint "Dienst „sattakt“ eingerichtet und gestartet"
  ${Else}
    DetailPrint "Dienst „sattakt“ nicht eingerichtet (Rückgabe $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Der Dienst „sattakt“, der die PC-Uhr ohne Rückfrage stellt, wurde nicht eingerichtet (Rückgabe $0). Was geschah, steht in $INSTDIR\bin\sattakt-dienst.log.$\r$\n$\r$\nOhne ihn stellt sattakt die Uhr nach der Rückfrage der Benutzerkontensteuerung." /SD IDOK
  ${EndIf}
!macroend

!macro SattaktUninstallClockService
  DetailPrint "Dienst „sattakt“ anhalten und entfernen: sattakt-dienst.exe uninstall"
  nsExec::ExecToLog '"$INSTDIR\bin\sattakt-dienst.exe" uninstall'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Dienst „sattakt“ nicht entfernt (Rückgabe $0)"
    MessageBox MB_OK|MB_ICONEXCLAMATION "Der Dienst „sattakt“ wurde nicht entfernt (Rückgabe $0); die Details des Deinstallationsprogramms sagen, warum. Ein Administrator entfernt ihn mit: sc delete sattakt" /SD IDOK
  ${EndIf}
  Delete "$INSTDIR\bin\sattakt-dienst.log"
!macroend
