// Another program that wants a CD/DVD drive for itself, as a burning program or the automounter
// does: opens the block device with O_EXCL (without waiting for a medium) and says how that went.
//   tindra-exclusive-open PATH [SECONDS]
// With SECONDS, a successful open is kept that long (or until SIGTERM) before the program ends.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PATH [SECONDS]\n", argv[0]);
        return 2;
    }
    const int descriptor = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (descriptor < 0) {
        std::printf("exclusive open of %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("exclusive open of %s: held\n", argv[1]);
    std::fflush(stdout);
    if (argc == 3) ::sleep(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    ::close(descriptor);
    return 0;
}
