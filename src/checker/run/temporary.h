// The checker's private temporary folders (a compiled program's, the memory
// tools' reports): made new under $TMPDIR, and removed with what they hold
// when the checker is done with them, or when a signal ends it.
#pragma once

#include <cstddef>
#include <string>

namespace genref::checker {

// The folder temporary folders are made in: $TMPDIR, or /tmp where it is
// unset or empty.
std::string temporaryRoot();

class TemporaryFolder {
public:
    // A new folder PREFIX-XXXXXX in temporaryRoot(); path() is empty where
    // it cannot be made, and why() says why, naming TMPDIR.
    explicit TemporaryFolder(const char* prefix);
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    // Removes it and everything in it.
    ~TemporaryFolder();

    const std::string& path() const { return path_; }
    bool ok() const { return !path_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::string path_;
    std::string why_;
    std::size_t slot_ = 0;  // of the folders a signal removes
};

// The signals after which the temporary folders are removed before the
// checker ends as the signal would have ended it: every signal whose
// default ends a process and that can be caught (Ctrl-C, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, ...); not SIGKILL.
extern const int kSignalsThatEnd[];
extern const std::size_t kSignalsThatEndCount;

}  // namespace genref::checker
