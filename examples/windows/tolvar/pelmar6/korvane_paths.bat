@rem SPDX-License-Identifier: Apache-2.0
@rem korvane_paths.bat: called by the example scripts of this folder; not run
@rem by the collector.
@rem
@rem The collector hands a script nothing but the request id (and, for Epoch,
@rem the FAMUUID and REPUUID values): no path. A script finds the cache
@rem folder the same way the collector does: the Korvane home is the
@rem registry value ProductHome under HKEY_LOCAL_MACHINE\SOFTWARE\BELTROX\
@rem KORVANE\2.0, and the cache folder is <Korvane home>\var\cache\
@rem global_monitor\.
@rem
@rem Sets KORVANE_HOME, CACHE_FOLDER (with its trailing backslash) and
@rem CATALOGUE, and ends with errorlevel 0; or says why not on standard
@rem error and ends with 3 (STATUS_NO_KORVANE of the scripts).
@rem
@rem The home may hold blanks and characters beyond ASCII. The text that
@rem "reg query" prints is in the console's code page, which loses every
@rem character it lacks, so the value is read from an export of the key
@rem instead: reg.exe writes that as UTF-16, to a file of this run under
@rem %TEMP% that is deleted again. How cmd reads a UTF-16 file differs: cmd
@rem of Windows reads it only through "type", which turns it into the
@rem console's code page, here UTF-8 (65001) for the time of the read and
@rem then the code page it was; Wine's cmd reads the file itself, in the
@rem ANSI code page. The file is read itself first, and through "type" when
@rem that gives no home with a cache folder.
@rem
@rem System programs are called by their full path: cmd looks for a program
@rem in the current folder before PATH, and the current folder is whatever
@rem folder the agent started the collector in.
@echo off
set "KORVANE_HOME="
if not defined TEMP goto no_export
set "korvane_export=%TEMP%\korvane_home.%RANDOM%%RANDOM%.reg"
rem A name that is taken is left alone: the value is read from no file that
rem someone else made.
if exist "%korvane_export%" goto no_export
"%SystemRoot%\System32\reg.exe" export "HKLM\SOFTWARE\BELTROX\KORVANE\2.0" "%korvane_export%" /y >nul 2>&1
call :read_export
if not defined KORVANE_HOME call :read_export_through_type
if defined KORVANE_HOME if not exist "%KORVANE_HOME%\var\cache\global_monitor\" call :read_export_through_type
if exist "%korvane_export%" del "%korvane_export%"
if not defined KORVANE_HOME (
  echo %~nx0: cannot read ProductHome under HKLM\SOFTWARE\BELTROX\KORVANE\2.0 1>&2
  exit /b 3
)
set "CACHE_FOLDER=%KORVANE_HOME%\var\cache\global_monitor\"
set "CATALOGUE=%KORVANE_HOME%\var\lib"
if not exist "%CACHE_FOLDER%" goto missing
if not exist "%CATALOGUE%\" goto missing
exit /b 0
:missing
echo %~nx0: "%KORVANE_HOME%" has no cache folder or catalogue 1>&2
exit /b 3
:no_export
echo %~nx0: no file name under TEMP ("%TEMP%") for the export of ProductHome 1>&2
exit /b 3

rem The value's line of the export, "ProductHome"="C:\\Korvane" with each
rem backslash written twice.
:read_export
for /f "usebackq tokens=1,* delims==" %%a in ("%korvane_export%") do (
  if /i "%%~a"=="ProductHome" set "KORVANE_HOME=%%~b"
)
if defined KORVANE_HOME set "KORVANE_HOME=%KORVANE_HOME:\\=\%"
exit /b 0
rem The same through "type"; a home found so replaces the one read before.
:read_export_through_type
set "korvane_typed="
set "korvane_code_page="
for /f "tokens=2 delims=:." %%c in ('"%SystemRoot%\System32\chcp.com"') do set /a "korvane_code_page=%%c" >nul 2>&1
rem Code page 0: there is no console whose code page could change.
if "%korvane_code_page%"=="0" set "korvane_code_page="
if defined korvane_code_page "%SystemRoot%\System32\chcp.com" 65001 >nul
for /f "usebackq tokens=1,* delims==" %%a in (`type "%korvane_export%"`) do (
  if /i "%%~a"=="ProductHome" set "korvane_typed=%%~b"
)
if defined korvane_code_page "%SystemRoot%\System32\chcp.com" %korvane_code_page% >nul
if defined korvane_typed set "KORVANE_HOME=%korvane_typed:\\=\%"
exit /b 0
