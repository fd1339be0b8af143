@echo off
rem SPDX-License-Identifier: Apache-2.0
rem end_collector.bat: the end-of-collection script. The collector runs it
rem once, without arguments, when the agent shuts it down or drops the
rem connection, waits for it and then ends; its exit status is not looked
rem at. It does not run when TOLVAR_HOME was not set.
rem
rem Here it sweeps cache files that a request left behind (a collector
rem stopped while a script ran) and says what it did on standard error,
rem which it shares with the collector.
setlocal DisableDelayedExpansion
call "%~dp0korvane_paths.bat"
if errorlevel 1 exit /b 3
set swept=0
for %%f in ("%CACHE_FOLDER%epoch*.log" "%CACHE_FOLDER%pktref*.log") do (
  del "%%~f"
  if not exist "%%~f" set /a swept+=1 >nul
)
echo end_collector: collection ended, %swept% stale cache files removed from "%CACHE_FOLDER%" 1>&2
exit /b 0
