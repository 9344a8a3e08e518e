name=xpsp3
ansiCodePage = 0x4E3
missingExports=kernel32!LCIDToLocaleName, advapi32!RegDeleteKeyExW
bogus line
