# Runs the commands table's cmd and PowerShell rows on Windows as a reader types them, each held to the output its row names.
# Usage: powershell -File tests\commands\run-windows.ps1 -Tests FOLDER [-Table FILE]   (the Windows workflow's x64 jobs)
#
# FOLDER is an x64 folder of make windows-tests: its Kolvar.exe and x64 MSI.
# Needs an elevated administrator, as the guide's commands do. The work
# folder holds what a reader has: the MSI, x64\Kolvar.exe and a zip of it
# marked as downloaded. Phase "installed": the MSI installed, the policy at
# 2 and one run on a name that does not exist, then those rows in the
# table's order; phase "removed": the MSI removed, then those rows; phase
# "last": each row, then the event source's key removed again. Every row
# runs in the work folder, its files made read-only first. Prints each row
# and its verdict; exits 1 if any failed. Whatever it set it removes again.
param(
  [Parameter(Mandatory = $true)] [string]$Tests,
  [string]$Table = (Join-Path $PSScriptRoot 'commands.txt')
)
$ErrorActionPreference = 'Stop'
Set-StrictMode -Version 2

$package = Get-ChildItem (Join-Path $Tests 'Kolvar-*-x64.msi') | Select-Object -First 1
if (-not $package) { throw "no x64 MSI in $Tests" }
$version = $package.Name -replace '^Kolvar-(.+)-x64\.msi$', '$1'
$program = 'C:\Program Files\Kolvar\Kolvar.exe'
$policyKey = 'HKLM:\SOFTWARE\Policies\Kolvar'
$sourceKey = 'HKLM:\SYSTEM\CurrentControlSet\Services\EventLog\Application\Kolvar'
$taskName = 'Remove old file'

$temp = if ($env:RUNNER_TEMP) { $env:RUNNER_TEMP } else { $env:TEMP }
$work = Join-Path $temp 'kolvar-commands'
if (Test-Path $work) { Remove-Item $work -Recurse -Force }
New-Item (Join-Path $work 'x64') -ItemType Directory | Out-Null
Copy-Item $package.FullName $work
Copy-Item (Join-Path $Tests 'Kolvar.exe') (Join-Path $work 'x64\Kolvar.exe')
$zip = Join-Path $work "Kolvar-$version.zip"
Compress-Archive -Path (Join-Path $work 'x64') -DestinationPath $zip
Set-Content -LiteralPath $zip -Stream Zone.Identifier -Value "[ZoneTransfer]`r`nZoneId=3"

# The table's rows for this script, in order.
$rows = @()
$row = $null
foreach ($line in Get-Content -LiteralPath $Table) {
  if ($line -match '^== (.+?): (.+)$') {
    $runners = $Matches[1] -split ' '
    $row = $null
    if ($runners -contains 'cmd' -or $runners -contains 'powershell') {
      $row = [pscustomobject]@{
        Title = $Matches[2]; Cmd = ($runners -contains 'cmd'); Lines = @(); Files = @()
        Expect = @(); Phases = @()
      }
      $rows += $row
    }
  } elseif ($row) {
    if ($line.StartsWith('$ ')) { $row.Lines += $line.Substring(2) }
    elseif ($line.StartsWith('file ')) { $row.Files += $line.Substring(5) }
    elseif ($line.StartsWith('phase ')) { $row.Phases += $line.Substring(6) }
    elseif ($line -match '^(> |! |gone |kept )') { $row.Expect += $line }
  }
}
foreach ($r in $rows) { if ($r.Phases.Count -eq 0) { $r.Phases = @('installed') } }

function Filled([string]$text) { $text.Replace('@VERSION@', $version) }

# The row's output as lines of text.
function Run-Row($r) {
  Set-Location $work
  if ($r.Cmd) {
    $batch = @('@echo off', "cd /d `"$work`"", 'set "PATH=%PATH%;C:\Program Files\Kolvar"')
    foreach ($l in $r.Lines) { $batch += (Filled $l); $batch += 'echo exit-code=%ERRORLEVEL%' }
    $file = Join-Path $work 'row.cmd'
    Set-Content -LiteralPath $file -Value $batch -Encoding Ascii
    $ErrorActionPreference = 'Continue'
    # No input: a command that asks something gets no answer, not a wait.
    return @(& cmd.exe /c "$file <NUL" 2>&1 | ForEach-Object { "$_" })
  }
  $first = $r.Lines[0]
  if ($first.StartsWith('SELECT ')) {
    # A WMI filter: whether this machine matches it.
    if (@(Get-CimInstance -Query $first).Count -gt 0) { return @('match') } else { return @('no match') }
  }
  if ($first.StartsWith('<QueryList>')) {
    # An event subscription's query: Windows must accept it, events or none.
    try {
      Get-WinEvent -FilterXml ([xml]($r.Lines -join "`n")) -ErrorAction Stop | Out-Null
      return @('query accepted')
    } catch {
      if ($_.FullyQualifiedErrorId -like 'NoMatchingEventsFound*') { return @('query accepted') }
      return @("query refused: $_")
    }
  }
  $block = [scriptblock]::Create((Filled ($r.Lines -join "`n")))
  # The row as a reader runs it: no strict mode, errors shown, not thrown.
  Set-StrictMode -Off
  $ErrorActionPreference = 'Continue'
  try {
    return @(& $block *>&1 | Out-String -Width 4096 -Stream)
  } catch {
    return @("exception: $_")
  }
}

# Kolvar may still be at work when a command does not wait for it.
function Settled([string]$fate, [string]$path) {
  for ($i = 0; $i -lt 50; $i++) {
    $there = Test-Path -LiteralPath $path
    if ($fate -eq 'gone' -and -not $there) { return $true }
    if ($fate -eq 'kept' -and -not $there) { return $false }
    Start-Sleep -Milliseconds 200
  }
  return ($fate -eq 'kept')
}

$script:failures = 0
function Check-Row($r, [string]$phase) {
  foreach ($path in $r.Files) {
    New-Item (Split-Path $path) -ItemType Directory -Force | Out-Null
    if (Test-Path -LiteralPath $path) { Set-ItemProperty -LiteralPath $path -Name IsReadOnly -Value $false; Remove-Item -LiteralPath $path }
    Set-Content -LiteralPath $path -Value 'Kolvar removes me.'
    Set-ItemProperty -LiteralPath $path -Name IsReadOnly -Value $true
  }
  $output = Run-Row $r
  $problems = @()
  foreach ($e in $r.Expect) {
    $what = $e.Substring($e.IndexOf(' ') + 1)
    switch -regex ($e) {
      '^> ' { if (-not ($output | Where-Object { $_ -cmatch $what })) { $problems += "no line matches $what" } }
      '^! ' { if ($output | Where-Object { $_ -cmatch $what }) { $problems += "a line matches $what" } }
      '^gone ' { if (-not (Settled 'gone' $what)) { $problems += "still there: $what" } }
      '^kept ' { if (-not (Settled 'kept' $what)) { $problems += "removed: $what" } }
    }
  }
  $title = "$($r.Title) ($phase)"
  if ($problems.Count -eq 0) { Write-Output "ok    $title" } else {
    Write-Output "FAIL  $title"
    $problems | ForEach-Object { Write-Output "        $_" }
    $output | ForEach-Object { Write-Output "        | $_" }
    $script:failures++
  }
}
function Run-Phase([string]$phase) {
  foreach ($r in $rows) {
    if ($r.Phases -notcontains $phase) { continue }
    Check-Row $r $phase
    if ($phase -eq 'last' -and (Test-Path $sourceKey)) { Remove-Item $sourceKey -Recurse }
  }
}
function Msiexec([string]$action) {
  $log = Join-Path $work "msiexec$action.log"
  $run = Start-Process msiexec.exe -Wait -PassThru -ArgumentList "$action `"$($package.FullName)`" /qn /norestart /l*v `"$log`""
  if ($run.ExitCode -ne 0) { Get-Content $log -Tail 40; throw "msiexec $action exited with $($run.ExitCode)" }
}

try {
  Msiexec '/i'
  New-Item $policyKey -Force | Out-Null
  New-ItemProperty $policyKey -Name EventLog -PropertyType DWord -Value 2 -Force | Out-Null
  Start-Process -Wait -FilePath $program -ArgumentList '"C:\kolvar-test"'
  Run-Phase 'installed'
  Msiexec '/x'
  Run-Phase 'removed'
  Run-Phase 'last'
} finally {
  Set-Location $temp
  $ErrorActionPreference = 'Continue'
  if (Test-Path $policyKey) { Remove-Item $policyKey -Recurse }
  if (Test-Path $sourceKey) { Remove-Item $sourceKey -Recurse }
  & schtasks.exe /delete /tn $taskName /f 2>&1 | Out-Null
  if (Test-Path $program) { Start-Process msiexec.exe -Wait -ArgumentList "/x `"$($package.FullName)`" /qn" }
}
if ($script:failures -gt 0) { Write-Output "$script:failures rows failed"; exit 1 }
Write-Output 'every row passed'
