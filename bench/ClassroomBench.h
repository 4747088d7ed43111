#ifndef VEKBENCH_CLASSROOMBENCH_H
#define VEKBENCH_CLASSROOMBENCH_H

// What the classroom benches share: student names, files, the broker's
// port and plugin, and the processes they start (each stopped by its pid).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vekbench {
namespace classroom {

// Every process the bench started, for StopAll.
inline std::vector<pid_t> g_Children;

inline std::string Name(int n)
{
    char text[16];
    snprintf(text, sizeof text, "s%02d", n);
    return text;
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at;
    while ((at = text.find(from)) != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Mosquitto's dynamic security plugin, which the shipped configuration loads.
inline std::string DynsecPlugin()
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        std::string path = std::string(dir) + "/mosquitto_dynamic_security.so";
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    return "";
}

inline int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

inline bool Accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

inline pid_t Spawn(std::vector<std::string> args, const std::string& out)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = freopen(out.c_str(), "w", stdout);
        (void)f;
        dup2(1, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    g_Children.push_back(pid);
    return pid;
}

inline void StopAll()
{
    for (pid_t pid : g_Children)
        kill(pid, SIGTERM);
    for (pid_t pid : g_Children)
        waitpid(pid, nullptr, 0);
    g_Children.clear();
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace classroom
} // namespace vekbench

#endif
