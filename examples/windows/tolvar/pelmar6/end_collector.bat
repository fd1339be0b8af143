@echo off
rem SPDX-License-Identifier: Apache-2.0
rem end_collector.bat: the end-of-collection script. The collector runs it
rem once, without arguments, when the agent shuts it down or drops the
rem connection, waits for it and then ends; its exit status is not looked
rem at. It does not run when TOLVAR_HOME was not set.
rem
rem Here it sweeps cache files that a request left behind (a collector
rem stopped while a script ran) and says what it did on standard error,
rem which it shares with the collector. The sweeping is done by
rem korvane_catalogue.js beside this file, which reads the Korvane home from
rem the registry as data: no text of it is ever part of a command line.
rem System programs are called by their full path (see get_epoch.bat).
setlocal DisableDelayedExpansion
"%SystemRoot%\System32\cscript.exe" //nologo "%~dp0korvane_catalogue.js" end_collector 1>&2
if errorlevel 105 exit /b 3
if not errorlevel 100 exit /b 3
set /a status=%errorlevel% - 100
exit /b %status%
