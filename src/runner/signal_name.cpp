/*
 * Turns a signal number into text by trying a table of this system's named signals, then the
 * real-time range, then a plain numbered form, so every int gets a non-empty answer.
 */
#include <signal.h>

#include <string>

#include "runner/runner.h"

namespace genref::runner {

std::string signalName(int signal) {
    // The names are string literals, so the table can be constexpr and a lookup shares no mutable
    // state between threads.
    struct Named {
        int number;
        const char* name;
    };
    // The numbers differ between systems; the names do not.
    static constexpr Named kNames[] = {
        {SIGHUP, "SIGHUP"},
        {SIGINT, "SIGINT"},
        {SIGQUIT, "SIGQUIT"},
        {SIGILL, "SIGILL"},
        {SIGTRAP, "SIGTRAP"},
        {SIGABRT, "SIGABRT"},
        {SIGBUS, "SIGBUS"},
        {SIGFPE, "SIGFPE"},
        {SIGKILL, "SIGKILL"},
        {SIGUSR1, "SIGUSR1"},
        {SIGSEGV, "SIGSEGV"},
        {SIGUSR2, "SIGUSR2"},
        {SIGPIPE, "SIGPIPE"},
        {SIGALRM, "SIGALRM"},
        {SIGTERM, "SIGTERM"},
        {SIGCHLD, "SIGCHLD"},
        {SIGCONT, "SIGCONT"},
        {SIGSTOP, "SIGSTOP"},
        {SIGTSTP, "SIGTSTP"},
        {SIGTTIN, "SIGTTIN"},
        {SIGTTOU, "SIGTTOU"},
        {SIGURG, "SIGURG"},
        {SIGXCPU, "SIGXCPU"},
        {SIGXFSZ, "SIGXFSZ"},
        {SIGPROF, "SIGPROF"},
        {SIGSYS, "SIGSYS"},
        {SIGVTALRM, "SIGVTALRM"},
        {SIGWINCH, "SIGWINCH"},
        {SIGIO, "SIGIO"},
#if defined(SIGSTKFLT)
        {SIGSTKFLT, "SIGSTKFLT"},
#endif
#if defined(SIGPWR)
        {SIGPWR, "SIGPWR"},
#endif
#if defined(SIGEMT)
        {SIGEMT, "SIGEMT"},
#endif
#if defined(SIGINFO)
        {SIGINFO, "SIGINFO"},
#endif
    };
    // The first match wins: if two entries had the same number, the earlier name would be
    // returned.
    for (const Named& named : kNames) {
        if (named.number == signal) return named.name;
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    // Tested at run time, not listed in the table, because glibc's SIGRTMIN is a function call;
    // with its usual value of 34, signal 36 gives "SIGRTMIN+2" and 34 itself "SIGRTMIN+0".
    if (signal >= SIGRTMIN && signal <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
#endif
    // Zero and negative numbers end here too, as in "signal 0".
    return "signal " + std::to_string(signal);
}

}  // namespace genref::runner
