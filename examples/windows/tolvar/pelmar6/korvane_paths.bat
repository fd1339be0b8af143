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
@echo off
set "KORVANE_HOME="
for /f "tokens=1,2,*" %%a in ('reg query "HKLM\SOFTWARE\BELTROX\KORVANE\2.0" /v ProductHome 2^>nul') do (
  if /i "%%a"=="ProductHome" set "KORVANE_HOME=%%c"
)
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
echo %~nx0: %KORVANE_HOME% has no cache folder or catalogue 1>&2
exit /b 3
