/* Closes the running program's window from another process, as other
 * programs and Windows itself do, and checks that the program ends with
 * status 0.
 *
 *   blueform-closer close|syscommand|session-end|cut-loose|logoff SECONDS
 *
 * Finds the top-level window titled "Form1" and its process, sends the
 * messages of the chosen way of closing, and waits up to SECONDS for the
 * process to end. Prints what it saw; exits 0 when the process ended with
 * status 0, 1 when it ended otherwise, 2 when it did not end, 3 on a setup
 * failure. cut-loose first clears what another process can clear of the
 * window's data (its user data, and tries its class's bytes), then closes.
 * logoff ends the session and then ends the process at once, as Windows may
 * and Wine's logoff does, and exits 0 once it has. The messages are sent, not posted: a sent message is handled
 * inside the receiver's wait for posted ones, which is where a program that
 * only notes the request and waits on never looks at it again.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* How long one sent message may take: the receiver answers at once, but under
 * an emulated Wine everything is slow. */
#define SEND_TIMEOUT_MS 30000

static int send_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR *result)
{
    DWORD_PTR ignored;
    return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, SEND_TIMEOUT_MS,
                               result ? result : &ignored) != 0;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s close|syscommand|session-end|cut-loose|logoff SECONDS\n", argv[0]);
        return 3;
    }
    const char *how = argv[1];
    DWORD seconds = (DWORD)strtoul(argv[2], NULL, 10);

    /* The caller has seen the window on screen; the wait covers the moment
     * before Windows knows it by its title. */
    HWND window = NULL;
    for (DWORD waited = 0; !(window = FindWindowW(NULL, L"Form1")) && waited < seconds * 1000; waited += 100)
        Sleep(100);
    if (!window) {
        printf("no window titled Form1\n");
        return 3;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
    if (!process) {
        printf("cannot open process %lu: error %lu\n", (unsigned long)pid, (unsigned long)GetLastError());
        return 3;
    }

    /* A send can fail only because the receiver went while handling it. */
    int sent;
    if (strcmp(how, "close") == 0) {
        sent = send_message(window, WM_CLOSE, 0, 0, NULL);
    } else if (strcmp(how, "syscommand") == 0) {
        sent = send_message(window, WM_SYSCOMMAND, SC_CLOSE, 0, NULL);
    } else if (strcmp(how, "cut-loose") == 0) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        SetLastError(ERROR_SUCCESS);
        if (SetClassLongPtrW(window, 0, 0) || GetLastError() == ERROR_SUCCESS)
            printf("the class bytes of another process's window could be written\n");
        sent = send_message(window, WM_CLOSE, 0, 0, NULL);
    } else if (strcmp(how, "logoff") == 0) {
        sent = send_message(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, NULL) &&
               send_message(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, NULL);
        if (sent && !TerminateProcess(process, 1)) {
            printf("cannot end process %lu: error %lu\n", (unsigned long)pid, (unsigned long)GetLastError());
            return 3;
        }
        if (sent) {
            WaitForSingleObject(process, seconds * 1000);
            printf("process %lu ended by the closer after the session's end\n", (unsigned long)pid);
            return 0;
        }
    } else if (strcmp(how, "session-end") == 0) {
        /* What the Restart Manager sends to close a program that holds a file it must replace. */
        DWORD_PTR answer = 0;
        sent = send_message(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, &answer);
        if (sent && answer != TRUE) {
            printf("WM_QUERYENDSESSION answered %lu, expected TRUE\n", (unsigned long)answer);
            return 1;
        }
        sent = sent && send_message(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, NULL);
    } else {
        fprintf(stderr, "unknown way of closing: %s\n", how);
        return 3;
    }
    if (!sent && WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
        printf("cannot send to the window: error %lu\n", (unsigned long)GetLastError());
        return 3;
    }

    if (WaitForSingleObject(process, seconds * 1000) != WAIT_OBJECT_0) {
        printf("process %lu still running %lu s after %s\n", (unsigned long)pid, (unsigned long)seconds, how);
        return 2;
    }
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    printf("process %lu ended with status %lu after %s\n", (unsigned long)pid, (unsigned long)status, how);
    CloseHandle(process);
    return status == 0 ? 0 : 1;
}
