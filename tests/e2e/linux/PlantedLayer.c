/* A layer file as someone else might plant it: its constructor runs as soon as the loader maps it
   and leaves a marker file in the current folder, so a test sees whether it was ever loaded. */
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMarker(void) {
    const int fd = open("planted-marker", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

uint32_t GetASPI32SupportInfo(void) { return 0; }
uint32_t SendASPI32Command(void* request) {
    (void)request;
    return 0;
}
