// The one line on standard error that shows how a run goes, where standard
// error is a terminal: the instances done, the tries of shrinking, the tool
// at work. Each new text takes the place of the last ("\r\033[K"), and the
// line is cleared before anything else is written.
#pragma once

#include <mutex>
#include <string>

namespace genref::checker {

class Progress {
public:
    // `shown`: standard error is a terminal. Otherwise nothing is written.
    explicit Progress(bool shown) : shown_(shown) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return shown_; }
    // The line says `text` now; safe from any thread.
    void show(const std::string& text);
    // The line is cleared.
    void clear();

private:
    const bool shown_;
    std::mutex lock_;
};

}  // namespace genref::checker
