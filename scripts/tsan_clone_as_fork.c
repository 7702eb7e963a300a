/* Loaded (LD_PRELOAD) by scripts/tsan.sh into the tests it runs under
 * ThreadSanitizer. Qt starts programs (QProcess) with clone(CLONE_VM |
 * CLONE_VFORK): the child runs in the parent's memory until it executes the
 * program, and every call it makes through the sanitizer's interceptors
 * (close, dup2, execve, ...) changes the parent's sanitizer state, which then
 * reports races that never were. Here such a clone becomes a fork, which the
 * sanitizer handles; the child runs the same function and the parent gets the
 * same results (the process ID, and the pidfd when one was asked for). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

typedef int (*clone_fn)(int (*)(void *), void *, int, void *, ...);

int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t *parent_tid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *child_tid = va_arg(ap, pid_t *);
    va_end(ap);

    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK) && !(flags & CLONE_THREAD)) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(fn(arg));
        if (pid > 0 && (flags & CLONE_PIDFD))
            *(int *)parent_tid = (int)syscall(SYS_pidfd_open, pid, 0);
        return pid;
    }
    static clone_fn real;
    if (!real)
        real = (clone_fn)dlsym(RTLD_NEXT, "clone");
    return real(fn, stack, flags, arg, parent_tid, tls, child_tid);
}
