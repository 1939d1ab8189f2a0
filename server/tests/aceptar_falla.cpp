// Loaded into the service by a test (LD_PRELOAD): waiting for connections fails after the
// socket is bound and listening, as it does when the kernel runs out of memory for them.
#include <sys/socket.h>

#include <cerrno>

extern "C" int accept(int, sockaddr*, socklen_t*) {
    errno = ENOMEM;
    return -1;
}

extern "C" int accept4(int, sockaddr*, socklen_t*, int) {
    errno = ENOMEM;
    return -1;
}
