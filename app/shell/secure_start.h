// Start-up in the kernel's secure mode.
//
// The program needs no privilege (raw ICMP goes through the engine's small
// helper, which alone may hold the raw-socket capability), and the package
// gives it none. This stays as a second wall for a program started with
// privileges all the same, set-user-ID or given a capability by hand: the
// kernel then starts it in secure mode, where the C library ignores its own
// loader variables, but Qt and the libraries under it would still load code
// named by the environment or the command line, and that code would run with
// the privilege. In secure mode the program therefore loads plugins only from
// the system's own folder.
#ifndef QUORVEL_APP_SHELL_SECURE_START_H_
#define QUORVEL_APP_SHELL_SECURE_START_H_

// True when the kernel started this process in secure mode (set-user-ID,
// set-group-ID or file capabilities).
bool InSecureMode();

// Removes the environment variables that name code or code folders to load,
// and the command-line options that do the same ("-platformpluginpath
// PATH"), shifting the rest of argv down; then limits Qt's plugin folders to
// the system's. Call before the application object is made.
void RestrictPluginLoading(int& argc, char** argv);

#endif  // QUORVEL_APP_SHELL_SECURE_START_H_
