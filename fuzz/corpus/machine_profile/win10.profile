# OS profile of this emulated Windows machine
name=win10
productVersion=10.0.19041.1
majorVersion=10
minorVersion=0
buildNumber=19041
servicePackMajor=0
servicePackMinor=0
platformId=2
productType=1
ansiCodePage=1252
uiLocale=1033
missingExports=
