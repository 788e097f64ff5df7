#include "ptydevice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string errnoText(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

bool PtyDevice::open(std::string &error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = errnoText("cannot allocate a pseudo-terminal");
        return false;
    }
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        error = errnoText("ptsname");
        return false;
    }
    slavePath_ = name;

    // Keep one slave descriptor open for our whole life: while it is open
    // the master never reads EIO or polls POLLHUP when the tool closes the
    // port, and the raw settings below stay in force across the tool closing
    // and reopening the device.
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        error = errnoText("cannot open " + slavePath_);
        return false;
    }
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = errnoText("tcgetattr");
        return false;
    }
    // No echo (an echoed answer would come back to us as a request), no
    // CR/LF translation, bytes delivered as they come.
    ::cfmakeraw(&tio);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = errnoText("tcsetattr");
        return false;
    }
    for (int fd : {master_, slave_})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool PtyDevice::link(const std::string &path, std::string &error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        error = path + " exists and is not a symlink; not replacing it";
        return false;
    }
    // Make the link beside its final place, then rename it over any old
    // link, so the path never points nowhere in between.
    const std::string temp = path + ".splicersim-" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    if (::symlink(slavePath_.c_str(), temp.c_str()) != 0) {
        error = errnoText("cannot create symlink " + temp);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = errnoText("cannot create symlink " + path);
        ::unlink(temp.c_str());
        return false;
    }
    linkPath_ = path;
    return true;
}

void PtyDevice::close()
{
    if (!linkPath_.empty()) {
        char target[256];
        const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, std::size_t(n)) == slavePath_)
            ::unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    for (int *fd : {&slave_, &master_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}
