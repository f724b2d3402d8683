@echo off
rem Registers orvek-relay-bridge.exe on the relay server's computer: a
rem scheduled task that starts it with Windows under a dedicated local
rem account of low privilege, the firewall rule for the workstations, and the
rem key file readable by that account and the administrators only.
rem Run from an administrator's command prompt, in the kit's folder (a path
rem without spaces, such as C:\Orvek), with site.key already copied there:
rem
rem   install-bridge.cmd ACCOUNT [PORT] [REMOTEIP] [PIPE]
rem
rem ACCOUNT   the local account the bridge runs as; made when missing (asks
rem           for its password), never an administrator
rem PORT      TCP port the bridge listens on (8800)
rem REMOTEIP  who may connect: the workstations' network (LocalSubnet)
rem PIPE      the relay's pipe name, \\.\pipe\NAME (OrvekPipe)
setlocal
set "ACCOUNT=%~1"
set "PORT=%~2"
set "REMOTEIP=%~3"
set "PIPE=%~4"
if "%ACCOUNT%"=="" goto usage
if "%PORT%"=="" set "PORT=8800"
if "%REMOTEIP%"=="" set "REMOTEIP=LocalSubnet"
if "%PIPE%"=="" set "PIPE=OrvekPipe"
set "DIR=%~dp0"
set "DIR=%DIR:~0,-1%"
set "TASK=Orvek relay bridge"

net session >nul 2>&1 || (echo Run this script as an administrator. & exit /b 1)
if not "%DIR%"=="%DIR: =%" (echo Move the kit to a folder without spaces, such as C:\Orvek. & exit /b 1)
if not exist "%DIR%\orvek-relay-bridge.exe" (echo orvek-relay-bridge.exe is not in %DIR%. & exit /b 1)
if not exist "%DIR%\site.key" (echo Copy the site key to %DIR%\site.key first ^(orvek-tool link key^). & exit /b 1)

net user "%ACCOUNT%" >nul 2>&1
if errorlevel 1 (
  echo Making the local account %ACCOUNT%; type its password twice.
  net user "%ACCOUNT%" * /add /passwordchg:no /expires:never /comment:"Orvek relay bridge" || exit /b 1
)
net localgroup Administrators | findstr /i /x "%ACCOUNT%" >nul && (echo %ACCOUNT% is an administrator: choose an ordinary account. & exit /b 1)

rem The key: read by the bridge's account, kept by the administrators, no one else.
icacls "%DIR%\site.key" /inheritance:r /grant:r "%ACCOUNT%:R" "*S-1-5-32-544:F" >nul || exit /b 1
rem The log: the only file the account writes.
if not exist "%DIR%\bridge.log" type nul > "%DIR%\bridge.log"
icacls "%DIR%\bridge.log" /grant "%ACCOUNT%:M" >nul || exit /b 1

netsh advfirewall firewall delete rule name="%TASK%" >nul 2>&1
netsh advfirewall firewall add rule name="%TASK%" dir=in action=allow protocol=TCP localport=%PORT% remoteip=%REMOTEIP% program="%DIR%\orvek-relay-bridge.exe" >nul || exit /b 1

echo Registering the task "%TASK%" under %ACCOUNT%; type the account's password.
schtasks /Create /TN "%TASK%" /SC ONSTART /RL LIMITED /RU "%ACCOUNT%" /RP * /F /TR "cmd /c %DIR%\orvek-relay-bridge.exe --pipe %PIPE% --port %PORT% --key %DIR%\site.key >> %DIR%\bridge.log 2>&1" || exit /b 1
schtasks /Run /TN "%TASK%" || exit /b 1
echo The bridge listens on port %PORT% for %REMOTEIP%; its log is %DIR%\bridge.log.
exit /b 0

:usage
echo usage: install-bridge.cmd ACCOUNT [PORT] [REMOTEIP] [PIPE]
exit /b 2
