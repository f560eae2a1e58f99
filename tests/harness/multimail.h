// MultiMail (`mm`), the real QWK offline reader, driven in tmux at 80x25
// for end-to-end tests: its own HOME and tmux server, the screen read with
// capture-pane, the highlighted row of a list found by its reverse video.
#pragma once
#include <string>

std::string shell_quoted(const std::string &s);
bool multimail_file_exists(const std::string &path);

// A directory of the caller's computer, removed afterwards.
struct multimail_temp {
    std::string path;
    multimail_temp();
    ~multimail_temp();
};

struct reader_screen {
    std::string dir;            // HOME
    std::string socket;
    reader_screen();
    ~reader_screen();
    std::string tmux(const std::string &args) const;
    bool start(const std::string &args);
    void stop() const;
    std::string screen(bool attributes = false) const;
    void keys(const std::string &k) const;
    bool wait_for(const std::string &text, int ms = 10000) const;
    // The row drawn in reverse video: the list's highlighted entry.
    std::string highlighted() const;
    // Moves down the list until the highlighted row holds text.
    bool highlight(const std::string &text) const;
    // The first run writes ~/.mmailrc and asks whether to edit it.
    bool first_run();
    // The first run, then the settings a reply needs: an
    // editor script that appends `text` to the letter, no taglines, replies
    // saved into reply_dir without asking.
    bool set_up(const std::string &reply_dir, const std::string &text);
    // On a letter's screen: `r`, every question answered with its default
    // (public, the area, to and subject as offered), the editor run.
    bool write_reply() const;
    // Backs out of the packet, letting it write the reply packet, and ends.
    bool leave_packet() const;
    // The reply packet MultiMail wrote into reply_dir ("" when none).
    std::string reply_packet(const std::string &reply_dir) const;
};
