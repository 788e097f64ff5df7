#pragma once

#include <string>

// A pseudo-terminal pair standing in for the splicer's serial port, plus an
// optional symlink to its slave side.
class PtyDevice {
public:
    PtyDevice() = default;
    PtyDevice(const PtyDevice &) = delete;
    PtyDevice &operator=(const PtyDevice &) = delete;
    ~PtyDevice() { close(); }

    // Allocates the pair, makes the slave raw and keeps it open.
    bool open(std::string &error);
    // Points `path` at the slave, replacing a symlink already there.
    bool link(const std::string &path, std::string &error);
    // Closes both sides and removes the link if it still leads to our slave.
    void close();

    int master() const { return master_; }
    const std::string &slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};
