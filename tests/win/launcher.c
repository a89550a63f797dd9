/* Starts a program as a shortcut or start /min does: with a show state in its
 * STARTUPINFO. Waits for it and ends with its exit status.
 *
 *   blueform-launcher minimized|maximized|normal PROGRAM
 *
 * Exit status: the program's, or 3 when it could not be started.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s minimized|maximized|normal PROGRAM\n", argv[0]);
        return 3;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    if (strcmp(argv[1], "minimized") == 0) {
        startup.wShowWindow = SW_SHOWMINNOACTIVE; /* what start /min and a "Minimized" shortcut give */
    } else if (strcmp(argv[1], "maximized") == 0) {
        startup.wShowWindow = SW_SHOWMAXIMIZED;
    } else if (strcmp(argv[1], "normal") == 0) {
        startup.wShowWindow = SW_SHOWNORMAL;
    } else {
        fprintf(stderr, "unknown show state: %s\n", argv[1]);
        return 3;
    }
    /* A path of the host under Wine is on drive Z:. */
    char command[MAX_PATH + 8];
    snprintf(command, sizeof command, "\"%s%s\"", argv[2][0] == '/' ? "Z:" : "", argv[2]);
    for (char *c = command; *c; c++)
        if (*c == '/') *c = '\\';
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "cannot start %s: error %lu\n", argv[2], (unsigned long)GetLastError());
        return 3;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 3;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return (int)status;
}
