#ifndef VEKBENCH_CLASSROOMBENCH_H
#define VEKBENCH_CLASSROOMBENCH_H

// What the classroom benches share: student names, files, the broker's
// port and plugin, and the processes they start (each stopped by its pid).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// Starts args with its output in out; extraEnv ("NAME=value") is added to
// ours, all of it made before the fork (the bench may have threads by then).
inline pid_t Spawn(std::vector<std::string> args, const std::string& out, std::vector<std::string> extraEnv = {})
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        envp.push_back(*e);
    for (std::string& e : extraEnv)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    g_Children.push_back(pid);
    return pid;
}

// Stops one of them and forgets it.
inline void Stop(pid_t pid, int signal = SIGTERM)
{
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
    g_Children.erase(std::remove(g_Children.begin(), g_Children.end(), pid), g_Children.end());
}

// Every descriptor the hard limit allows, for a broker with hundreds of
// clients (children inherit it).
inline void RaiseDescriptorLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The classroom's certificates for the teachers and students given, made by
// the shipped script: the CA first, then the clients in parallel chunks that
// each sign with a copy of it (hundreds of students otherwise take a minute).
inline bool MakeCertificates(const std::string& script, const std::string& dir, const std::vector<std::string>& names,
                             int chunks = 4)
{
    if (names.empty())
        return false;
    std::string quiet = " >/dev/null";
    if (std::system(("'" + script + "' '" + dir + "' 127.0.0.1 '" + names[0] + "'" + quiet).c_str()) != 0)
        return false;
    std::string jobs;
    size_t per = (names.size() - 1 + chunks - 1) / chunks;
    for (int c = 0; c < chunks && per > 0; ++c) {
        size_t from = 1 + c * per, to = std::min(names.size(), from + per);
        if (from >= to)
            break;
        std::string part = dir + "/part" + std::to_string(c), list;
        for (size_t i = from; i < to; ++i)
            list += " '" + names[i] + "'";
        // the teacher argument is made again there and thrown away
        jobs += "(mkdir -p '" + part + "' && cp '" + dir + "/ca.crt' '" + dir + "/ca.key' '" + part + "/' && '" +
            script + "' '" + part + "' 127.0.0.1 " + list.substr(1) + quiet + ") & ";
    }
    if (std::system((jobs + "wait").c_str()) != 0)
        return false;
    for (size_t i = 1; i < names.size(); ++i) {
        size_t c = (i - 1) / per;
        std::string part = dir + "/part" + std::to_string(c) + "/";
        for (const char* kind : {".crt", ".key"})
            if (rename((part + names[i] + kind).c_str(), (dir + "/" + names[i] + kind).c_str()) != 0)
                return false;
    }
    return std::system(("rm -rf '" + dir + "'/part*").c_str()) == 0;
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
