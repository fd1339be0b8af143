@echo off
rem SPDX-License-Identifier: Apache-2.0
rem demo.cmd: the demo session of the Windows zip, from the folder it was
rem unpacked to. agent_sim.exe serves kv_client.exe with the commands of
rem examples\demo.cmds (start requests, data for all three groups shown as
rem tables, a polled group with its latency, one error answer, the shutdown
rem and the end-of-collection script), on a copy of the example scripts and
rem Korvane home in a new folder under %TEMP%, removed afterwards. Ends with
rem the simulator's exit code: 0 when the session went as planned.
rem
rem The collector reads the Korvane home from the registry value ProductHome
rem under HKEY_LOCAL_MACHINE, so the demo sets it to the copy for the time of
rem the session and then removes it: run it as an administrator. Where
rem ProductHome is set already, Korvane is installed and its scripts would
rem find the copy while the demo runs: the demo then changes nothing.
rem
rem Paths are used only inside double quotes, so that this folder and %TEMP%
rem may hold blanks, characters beyond ASCII and characters such as & or (.
rem System programs are called by their full path: cmd looks for a program
rem in the current folder before PATH.
setlocal DisableDelayedExpansion
set "here=%~dp0"
set "reg=%SystemRoot%\System32\reg.exe"
set "key=HKLM\SOFTWARE\BELTROX\KORVANE\2.0"

"%reg%" query "%key%" /v ProductHome >nul 2>&1
if not errorlevel 1 goto product_home_set
if not defined TEMP goto no_folder
set "work=%TEMP%\kv-demo.%RANDOM%%RANDOM%"
if exist "%work%" goto no_folder
mkdir "%work%"
if not exist "%work%\" goto no_folder
"%SystemRoot%\System32\xcopy.exe" "%here%examples\tolvar" "%work%\tolvar\" /e /i /q /y >nul
"%SystemRoot%\System32\xcopy.exe" "%here%examples\korvane" "%work%\korvane\" /e /i /q /y >nul
if not exist "%work%\tolvar\pelmar6\get_epoch.bat" goto copy_failed
if not exist "%work%\korvane\var\cache\global_monitor\" goto copy_failed

rem The key is removed afterwards only when the demo made it.
set "made_key="
"%reg%" query "%key%" >nul 2>&1
if errorlevel 1 set "made_key=1"
"%reg%" add "%key%" /v ProductHome /t REG_SZ /d "%work%\korvane" /f >nul 2>&1
if errorlevel 1 goto not_administrator

echo demo: example installation copied to "%work%"
echo demo: TOLVAR_HOME="%work%\tolvar", ProductHome="%work%\korvane"
echo demo: the collector's trace (KV_TRACE=error) goes to standard error, between the lines below
set "TOLVAR_HOME=%work%\tolvar"
"%here%bin\agent_sim.exe" -f "%here%examples\demo.cmds" -- "%here%bin\kv_client.exe"
set "status=%errorlevel%"

"%reg%" delete "%key%" /v ProductHome /f >nul 2>&1
if defined made_key "%reg%" delete "%key%" /f >nul 2>&1
rd /s /q "%work%"
echo demo: ended with exit code %status%
exit /b %status%

:product_home_set
echo demo: ProductHome is set already; nothing was changed: 1>&2
"%reg%" query "%key%" /v ProductHome 1>&2
echo demo: Korvane is installed on this machine, and its scripts would find the demo's copy while it runs. 1>&2
echo demo: if the value is left from a demo that was stopped, remove it (as an administrator) with 1>&2
echo   reg delete "%key%" /v ProductHome /f 1>&2
exit /b 1
:no_folder
echo demo: cannot make a new folder under TEMP ("%TEMP%") 1>&2
exit /b 1
:copy_failed
echo demo: cannot copy the examples of "%here%examples" to "%work%" 1>&2
rd /s /q "%work%"
exit /b 1
:not_administrator
echo demo: cannot set ProductHome under HKEY_LOCAL_MACHINE: run demo.cmd from a command prompt started as administrator 1>&2
rd /s /q "%work%"
exit /b 1
