// MultiMail (`mm`), the real QWK offline reader, driven in tmux at 80x25
// for end-to-end tests: its own HOME and tmux server, the screen read with
// capture-pane, the highlighted row of a list found by its reverse video.
//
// Nothing here sleeps for a fixed time and hopes: every step waits for what
// it needs on the screen (or for the reader to be gone), up to a limit that
// only a broken run reaches, so a loaded machine makes a run slower, never
// a failure.
#pragma once
#include <functional>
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
    // How long a wait may take before the step counts as failed.
    static constexpr int wait_ms = 30000;
    // The area list's column titles, whichever of its lists it shows
    // (Subscribed, Active or All Areas: a QWKE packet opens on Subscribed).
    static constexpr const char *area_list = "Area#  Description";

    std::string dir;            // HOME
    std::string socket;         // this run's tmux server: a new one for every start
    int runs = 0;               // starts so far
    long server_pid = 0;        // this run's tmux server, 0 when none
    long reader_pid = 0;        // this run's mm, 0 when none
    reader_screen();
    ~reader_screen();
    std::string tmux(const std::string &args) const;
    bool start(const std::string &args);
    // Ends the run and waits until mm and its tmux server are gone, so the
    // next run meets neither (a new session on a server that is still going
    // down fails with "server exited unexpectedly").
    void stop();
    // True while mm runs (its session ends when it exits).
    bool running() const;
    std::string screen(bool attributes = false) const;
    // Sends keys (tmux key names) and returns at once: what they do is
    // waited for.  type() sends text as it is.
    void keys(const std::string &k) const;
    void type(const std::string &text) const;
    // Polls until ok() holds; false after ms.
    bool wait_until(const std::function<bool()> &ok, int ms = wait_ms) const;
    bool wait_for(const std::string &text, int ms = wait_ms) const;
    // The row drawn in reverse video: the list's highlighted entry.
    std::string highlighted() const;
    // Moves down the list, one row at a time (each Down seen to move the
    // bar before the next), until the highlighted row holds text; up the
    // list with `up`.
    bool highlight(const std::string &text, bool up = false) const;
    // The first run writes ~/.mmailrc and asks whether to edit it.
    bool first_run();
    // The first run, then the settings a reply needs: an
    // editor script that appends `text` to the letter, no taglines, replies
    // saved into reply_dir() (made here) without asking.
    bool set_up(const std::string &text);
    // Where MultiMail saves its reply packets.
    std::string reply_dir() const { return dir + "/replies"; }
    // On a letter's screen: `r`, every question answered with its default
    // (public, the area, to and subject as offered), the editor run;
    // private where the area asks and `make_private`.  In an area of public
    // mail only (as a Blue Wave packet marks it) there is no question.
    bool write_reply(bool make_private = false) const;
    // On the area list, the area highlighted: a new letter (`E`) to `to`
    // with `subject`, public where the area asks, the editor run.
    bool write_letter(const std::string &to, const std::string &subject) const;
    // The area list shows the list titled `title` ("All Areas"): `L` until it does.
    bool show_list(const std::string &title) const;
    // On the area list: the area titled `title` subscribed (`S`) or
    // unsubscribed (`U`), until its row shows the mark.
    bool set_subscribed(const std::string &title, bool on) const;
    // Backs out of the packet, letting it write the reply packet, and ends.
    bool leave_packet() const;
    // The reply packet MultiMail wrote into reply_dir() ("" when none).
    std::string reply_packet() const;

private:
    // The times the editor script has run (it leaves one byte a run).
    long editor_runs() const;
    bool finish_letter(long edits, bool make_private = false) const;
};
