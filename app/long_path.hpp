// Windows: names whose full path is MAX_PATH (260) characters or longer. The Win32 path rules
// refuse them unless the machine has long paths enabled, but a path in the \\?\ form, which
// skips those rules, opens whatever its length.
#pragma once

#if defined(_WIN32)

// The name to open `path` by: `path` itself where its full path is shorter than MAX_PATH,
// already in the \\?\ form or a device name (\\.\); otherwise its full path, which resolves a
// relative name, `.`, `..` and forward slashes as the shell meant them, in the \\?\ form
// (\\?\UNC\server\share\... for a UNC path). The result lives until the next call.
const wchar_t* long_path_form(const wchar_t* path);

#endif
