// The floor of the program search's walk: the least a walk that tells
// programs from other executable files must ask the kernel for, with nothing
// else around it. One thread, depth first: getdents64 per folder, one fstatat
// per regular file for its mode, and for each executable one open, one read
// of its first 64 bytes and a close. No records, no links, no .desktop files.
//
//   walk_floor FOLDER
//
// Prints how many executables start with "#!" or "\x7fELF". search_bench runs
// it beside find(1) as a peer.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

struct Dirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

long g_Programs = 0;

void Walk(int fd)
{
    char buffer[64 * 1024];
    for (;;) {
        long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const Dirent64* e = reinterpret_cast<const Dirent64*>(buffer + at);
            at += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (e->d_type == DT_DIR) {
                int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    Walk(sub);
            } else if (e->d_type == DT_REG) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !(st.st_mode & 0111))
                    continue;
                int file = openat(fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
                if (file < 0)
                    continue;
                unsigned char head[64];
                ssize_t n = pread(file, head, sizeof head, 0);
                if (n >= 2 &&
                    ((head[0] == '#' && head[1] == '!') ||
                     (n >= 4 &&
                      std::memcmp(head,
                                  "\x7f"
                                  "ELF",
                                  4) == 0)))
                    ++g_Programs;
                close(file);
            }
        }
    }
    close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: walk_floor FOLDER\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    Walk(fd);
    std::printf("%ld\n", g_Programs);
    return 0;
}
