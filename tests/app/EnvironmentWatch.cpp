// Preloaded into the program by its start-up test: says on standard error when the
// environment or the locale is changed while a thread of the program's own runs beside the
// one that changes it (a reader there would race with the change). Qt's own threads carry
// names of their own ("QXcbEventQueue", ...) and read neither.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The threads named as the process is, but for the calling one.
int programThreadsBesideThisOne() {
    char own[32] = {};
    const int self = ::open("/proc/thread-self/comm", O_RDONLY);
    if (self < 0) return 0;
    const ssize_t ownLength = ::read(self, own, sizeof own - 1);
    ::close(self);
    char process[32] = {};
    const int main = ::open("/proc/self/comm", O_RDONLY);
    if (main < 0 || ownLength <= 0) return 0;
    const ssize_t length = ::read(main, process, sizeof process - 1);
    ::close(main);
    if (length <= 0) return 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    int others = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == static_cast<int>(::gettid())) {
            continue;
        }
        char path[300], name[32] = {};
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0) continue;
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n == length && std::memcmp(name, process, static_cast<std::size_t>(n)) == 0) ++others;
    }
    ::closedir(tasks);
    return others;
}

void check(const char* what, const char* name) {
    if (const int others = programThreadsBesideThisOne(); others > 0) {
        char line[256];
        const int n = std::snprintf(line, sizeof line,
                                    "environment-watch: %s(%s) while %d other thread%s ran\n", what,
                                    name != nullptr ? name : "", others, others == 1 ? "" : "s");
        (void)!::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
    }
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int setenv(const char* name, const char* value, int overwrite) {
    check("setenv", name);
    return real<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

extern "C" int unsetenv(const char* name) {
    check("unsetenv", name);
    return real<int (*)(const char*)>("unsetenv")(name);
}

extern "C" int putenv(char* entry) {
    check("putenv", entry);
    return real<int (*)(char*)>("putenv")(entry);
}

extern "C" char* setlocale(int category, const char* locale) {
    if (locale != nullptr) check("setlocale", locale);
    return real<char* (*)(int, const char*)>("setlocale")(category, locale);
}
